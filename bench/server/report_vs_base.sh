#!/bin/bash
# Report times of the M routines of this tree against those of BASE_SRC (a folder of the
# routines before, e.g. from git show), side by side on the same database: RUNS runs of each
# report type (default 7), taken by turns (which goes first changes each turn); prints the
# median and worst of each, their ratio, and the load before and after. The criteria are
# those of the other benchmarks (ZEMOWHBP): report 1 and 2 the last 365 days, 5 needs due
# before a year from now with the undetermined ones.
# With WHMR_DISCLOSE unset the reports record no patients; set it to a file to include that.
# Usage: report_vs_base.sh DB BASE_SRC [RUNS] [TYPE...]   (default types 1 2 5 7 8; nothing
# is written to the database but report staging)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${WHMR_SERVER:-$root/build/bin/whmr-server}
db=${1:?usage: report_vs_base.sh DB BASE_SRC [RUNS] [TYPE...]}
base=${2:?usage: report_vs_base.sh DB BASE_SRC [RUNS] [TYPE...]}
runs=${3:-7}
shift $(($# < 3 ? $# : 3))
types=("$@")
[ ${#types[@]} -gt 0 ] || types=(1 2 5 7 8)
tmp=$(mktemp -d /tmp/whmr-vsbase.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bobj" "$tmp/eobj"
export WHMR_M_EXTRA="$tmp/eobj($here/m)"
# One report's run in microseconds: WHO is "new" (this tree) or "base".
run() {
    local m="new p,r,t0 set DUZ=1 do CRIT^ZEMOWHBP($2,.p,\"\") set t0=\$zhorolog do GETRPT^ZEMOWHRP(.r,$2,.p,\"1\") write \$\$SINCE^ZEMOWHBN(t0)"
    if [ "$1" = base ]; then
        WHMR_M_SOURCE=$base WHMR_M_OBJECTS=$tmp/bobj "$server" mumps "$db" -run %XCMD "$m"
    else
        "$server" mumps "$db" -run %XCMD "$m"
    fi
}
stats() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f %.1f", a[int((NR + 1) / 2)] / 1000, a[NR] / 1000 }'; }
echo "load: $(uptime | sed 's/.*load average: //')"
for type in "${types[@]}"; do
    b=() n=()
    for ((i = 0; i < runs; i++)); do
        if ((i % 2)); then n+=("$(run new "$type")"); b+=("$(run base "$type")")
        else b+=("$(run base "$type")"); n+=("$(run new "$type")"); fi
    done
    read -r bm bw <<<"$(stats "${b[@]}")"
    read -r nm nw <<<"$(stats "${n[@]}")"
    awk -v t="$type" -v bm="$bm" -v bw="$bw" -v nm="$nm" -v nw="$nw" -v r="$runs" 'BEGIN {
        printf "report %s (%d runs each): before %.1f ms (worst %.1f), now %.1f ms (worst %.1f), ratio %.2f\n",
            t, r, bm, bw, nm, nw, nm / (bm ? bm : 1) }'
done
echo "load: $(uptime | sed 's/.*load average: //')"
