#!/bin/bash
# Scaling of concurrent walks: 1, 2, 4 and 8 processes each running one measure of ZEMOWHBN at
# once (W8: bare walk of every procedure's zero node; R8: report 8; CPU: a loop that touches no
# database, the control) on a seeded database, printing each count's wall time, throughput
# against one process, and each process's wall and CPU milliseconds.
# Usage: concurrency.sh DB [MEASURE...]   (default measures: CPU W8 R8)
# The database is used as it is (see server_report.sh to make one); nothing is written to it
# but report staging.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${WHMR_SERVER:-$root/build/bin/whmr-server}
db=${1:?usage: concurrency.sh DB [MEASURE...]}
shift
measures=("$@")
[ ${#measures[@]} -gt 0 ] || measures=(CPU W8 R8)
tmp=$(mktemp -d /tmp/whmr-conc.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/obj"
export WHMR_M_EXTRA="$tmp/obj($here/m)"
# Compile once, so that the processes do not race to write the same objects.
"$server" mumps "$db" -run %XCMD 'write $$MS^ZEMOWHBN(0),!' >/dev/null
for m in "${measures[@]}"; do
    base=""
    for n in 1 2 4 8; do
        start=$(date +%s%N)
        for ((i = 0; i < n; i++)); do
            "$server" mumps "$db" -run %XCMD "write \$\$CONC^ZEMOWHBN(\"$m\"),!" \
                >"$tmp/$m.$n.$i" 2>&1 &
        done
        wait
        end=$(date +%s%N)
        wall=$(((end - start) / 1000000))
        [ -n "$base" ] || base=$wall
        each=$(cat "$tmp/$m.$n."* | tr '\n' ' ')
        awk -v m="$m" -v n="$n" -v w="$wall" -v b="$base" -v e="$each" 'BEGIN {
            printf "%s x%d: wall %d ms, throughput %.2fx one process; each (wall/CPU ms): %s\n",
                m, n, w, n * b / w, e }'
    done
done
