#!/usr/bin/env bash
# Runs a unit's ExecStart= line as systemd would, as far as that can be done without systemd as
# the first process (as root): in a mount namespace of its own with the file system read-only
# but the unit's state folder (ProtectSystem=strict, StateDirectory=), an empty /tmp
# (PrivateTmp=), no home folders (ProtectHome=), a /dev of the basic devices (PrivateDevices=),
# a /proc of its own user's processes only (ProtectProc=invisible, ProcSubset=pid), /sys
# read-only (ProtectKernelTunables=, ProtectControlGroups=); then as the unit's user with no new
# privileges and no capabilities (NoNewPrivileges=, CapabilityBoundingSet=), with its UMask=
# and LimitCORE=, under the unit's system call filter (unit-seccomp.py). Runs in the foreground
# and hands SIGTERM and SIGINT on to the unit's main process.
#   run-as-unit.sh UNIT-FILE
set -euo pipefail
unit=$1
here=$(cd "$(dirname "$0")" && pwd)

value() { sed -n "s/^$1=//p" "$unit" | tail -n1; }
user=$(value User)
group=$(value Group)
state=/var/lib/$(value StateDirectory)
umask_value=$(value UMask)
exec_start=$(value ExecStart)
workdir=$(value WorkingDirectory)
read -r -a command <<< "$exec_start"

setup=$(cat <<'SETUP'
set -euo pipefail
mount --make-rprivate /
mount -t proc -o nosuid,nodev,noexec,hidepid=invisible,subset=pid proc /proc
mount --bind "$STATE" "$STATE"
# Everything read-only but the state folder and the kernel's own file systems, which get
# their own treatment below.
while read -r target; do
    case "$target" in
    "$STATE" | /proc | /proc/* | /dev | /dev/*) continue ;;
    esac
    mount -o remount,bind,ro "$target" 2>/dev/null || true
done < <(findmnt -rn -o TARGET | sed 's/\\x20/ /g' | sort -u)
for dir in /tmp /var/tmp; do
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$dir"
done
for dir in /home /root /run/user; do
    [ -d "$dir" ] && mount -t tmpfs -o ro,mode=0755 tmpfs "$dir"
done
mount -t tmpfs -o mode=0755,nosuid,noexec tmpfs /dev
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
    IFS=: read -r name major minor <<< "$node"
    mknod -m 0666 "/dev/$name" c "$major" "$minor"
done
mkdir -m 1777 /dev/shm
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm
cd "$WORKDIR"
umask "$UMASK"
ulimit -c 0
exec setpriv --reuid="$RUN_USER" --regid="$RUN_GROUP" --init-groups --no-new-privs \
    --inh-caps=-all --bounding-set=-all -- /usr/bin/python3 "$HERE/unit-seccomp.py" "$UNIT" "$@"
SETUP
)

# The filter's helper reads the unit and expands the groups before it drops anything; copy
# both where the read-only, home-less file system still shows them.
helper=$(mktemp -d /run/whmr-unit.XXXXXX)
trap 'rm -rf "$helper"' EXIT
cp "$here/unit-seccomp.py" "$unit" "$helper/"
chmod 0755 "$helper"
export STATE="$state" WORKDIR="${workdir:-/}" UMASK="${umask_value:-0022}" RUN_USER="$user" \
    RUN_GROUP="${group:-$user}" HERE="$helper" UNIT="$helper/$(basename "$unit")"
# Without a process namespace, as under systemd: the unit's main process is this child.
unshare --mount -- bash -c "$setup" bash "${command[@]}" &
child=$!
forwarded=""
trap 'kill -TERM "$child" 2>/dev/null; forwarded=1' TERM INT
status=0
wait "$child" || status=$?
# A signal ends the first wait early: the second one waits for the child's own exit status.
if [[ -n $forwarded ]]; then
    status=0
    wait "$child" || status=$?
fi
exit "$status"
