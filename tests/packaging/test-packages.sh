#!/usr/bin/env bash
# The packages as an administrator meets them (as root; it installs and purges them): build
# and check them (scripts/package: lintian, desktop-file-validate, appstreamcli), install
# both, check the installed unit (systemd-analyze verify, exposure at most 2.0) and the log
# rotation, add a user with the installed whmr-server, start the server as its unit would
# (run-as-unit.sh), sign on over TLS with the installed whmr, run the viewer's local default,
# reload and stop the server; purge the packages at the end.
#   test-packages.sh SOURCE-DIR
set -euo pipefail
src=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [[ $(id -u) -ne 0 ]]; then
    echo "test-packages: needs root (installs packages); skipped"
    exit 77
fi

work=$(mktemp -d /tmp/whmr-package-test.XXXXXX)
server=""
step() { echo "== $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
cleanup() {
    if [[ -n "$server" ]] && kill -0 "$server" 2>/dev/null; then
        kill -TERM "$server"
        wait "$server" || true
    fi
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q whmr whmr-server >/dev/null 2>&1 || true
    rm -rf /var/lib/whmr "$work"
}
trap cleanup EXIT
cleanup_before() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q whmr whmr-server >/dev/null 2>&1 || true
    rm -rf /var/lib/whmr
}

step "build and check the packages"
cleanup_before
start=$(date +%s)
"$src/scripts/package"
echo "packages built in $(($(date +%s) - start)) s"

step "install them"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "$src"/build-package/whmr_*.deb "$src"/build-package/whmr-server_*.deb
unit=/lib/systemd/system/whmr-server.service
[[ -f $unit ]] || unit=/usr/lib/systemd/system/whmr-server.service
for f in /usr/bin/whmr /usr/sbin/whmr-server /etc/whmr/whmr-server.conf "$unit" \
    /usr/share/man/man1/whmr.1.gz /usr/share/man/man8/whmr-server.8.gz; do
    [[ -e $f ]] || fail "$f is not installed"
done
getent passwd whmr >/dev/null || fail "no account whmr"
[[ $(stat -c %U /var/lib/whmr/database/whmr.dat) == whmr ]] || fail "the database is not the account's"
[[ $(stat -c %a /var/lib/whmr/tls/whmr-key.pem) == 600 ]] || fail "the key is readable by others"

step "validate the desktop entry, the metadata and the unit"
desktop-file-validate /usr/share/applications/org.whmr.viewer.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.whmr.viewer.metainfo.xml
systemd-analyze verify "$unit"
exposure=$(systemd-analyze security --offline=true "$unit" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
echo "exposure $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' || fail "exposure $exposure is above 2.0"

step "rotate the audit file"
rotation=/etc/logrotate.d/whmr-server
grep -qw nocompress "$rotation" || fail "the audit file would be compressed"
runuser -u whmr -- sh -c 'echo "{\"event\":\"test\"}" > /var/lib/whmr/audit.log'
logrotate --force --state "$work/logrotate.state" "$rotation"
rotated=$(ls /var/lib/whmr/audit.log-* 2>/dev/null || true)
[[ -n $rotated && $rotated != *.gz ]] || fail "the audit file was not rotated uncompressed: $rotated"
grep -q '"test"' "$rotated" || fail "the rotated audit file lost its content"
[[ $(stat -c '%U %a' /var/lib/whmr/audit.log) == "whmr 600" ]] || fail "the new audit file is not the account's only"
rm -f /var/lib/whmr/audit.log /var/lib/whmr/audit.log-*

step "add a user and serve as the unit does"
printf '%s\n%s\n' 'PKGTEST#1a' 'PKGTEST#2b' |
    runuser -u whmr -- /usr/sbin/whmr-server adduser /var/lib/whmr/database PACKAGE,TEST --key "WH REPORTS"
"$here/run-as-unit.sh" "$unit" > "$work/server.out" 2> "$work/server.err" &
server=$!
for _ in $(seq 1 600); do
    grep -q '^listening on tcp:' "$work/server.out" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { cat "$work/server.err" >&2; fail "the server stopped"; }
    sleep 0.2
done
grep -q '^listening on tcp:127.0.0.1:9430' "$work/server.out" || { cat "$work/server.err" >&2; fail "the server does not listen"; }
main=$(pgrep -u whmr -x whmr-server -o) || fail "no server process of the account whmr"
grep -q '^NoNewPrivs:[[:space:]]*1' "/proc/$main/status" || fail "the server may gain privileges"
grep -q '^Seccomp:[[:space:]]*2' "/proc/$main/status" || fail "the server runs without its filter"
grep -q '^CapBnd:[[:space:]]*0*$' "/proc/$main/status" || fail "the server keeps capabilities"

step "sign on and run a report (one without criteria) with the installed viewer"
mkdir -m 0700 -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/home" \
    QT_QPA_PLATFORM=offscreen WHMR_USER=PACKAGE,TEST WHMR_ACCESS='PKGTEST#1a' \
    WHMR_VERIFY='PKGTEST#2b' /usr/bin/whmr report 8 --server 127.0.0.1:9430 \
    --ca /var/lib/whmr/tls/whmr-cert.pem --text "$work/report.txt" ||
    { cat "$work/server.err" >&2; fail "the report could not be made"; }
[[ -s "$work/report.txt" ]] || fail "the report is empty"
grep -q '"event":"signon"' /var/lib/whmr/audit.log || fail "the sign-on is not in the audit trail"
[[ $(stat -c '%U %a' /var/lib/whmr/audit.log) == "whmr 600" ]] || fail "the audit file is not the account's only"

step "the viewer's local default starts the installed server"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_RUNTIME_DIR="$work/home" QT_QPA_PLATFORM=offscreen /usr/bin/whmr report 8 \
    --data "$work/local" --patients 20 --text "$work/local.txt"
grep -q 'PROCEDURE TYPE SUMMARY' "$work/local.txt" || fail "no report from the local default"
grep -q '/usr/lib/.*/whmr/mqWHealthMR.so' "$work/home/.config/whmr/ClassRegistry.conf" ||
    fail "the viewer did not register the installed control module"

step "reload, then stop"
kill -HUP "$main"
sleep 1
kill -0 "$main" 2>/dev/null || fail "the server stopped on SIGHUP (systemctl reload)"
kill -TERM "$server"
status=0
wait "$server" || status=$?
server=""
[[ $status -eq 0 ]] || { cat "$work/server.err" >&2; fail "the server ended with status $status"; }
echo "packages: all checks passed"
