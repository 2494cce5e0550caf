#!/bin/bash
# Cost of recording the patients of the counting reports in the disclosure store: reports 1
# (one year of procedures by age group, every procedure and community), 7 (case manager
# workload) and 8 (every procedure by type and result) made by the M routines of this tree
# against those of BASE_SRC (a folder of the routines before, e.g. from git show), side by
# side on the same database with the store on (WHMR_DISCLOSE set, as the server sets it for a
# report). Prints the best of RUNS runs of each (taken by turns), their ratio, and the size of
# this tree's store.
# Usage: counting_disclosure.sh DB BASE_SRC [RUNS]   (a seeded database; nothing is written to
# it but report staging)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${WHMR_SERVER:-$root/build/bin/whmr-server}
db=${1:?usage: counting_disclosure.sh DB BASE_SRC [RUNS]}
base=${2:?usage: counting_disclosure.sh DB BASE_SRC [RUNS]}
runs=${3:-5}
tmp=$(mktemp -d /tmp/whmr-cdisc.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/obj" "$tmp/bobj" "$tmp/eobj"
export WHMR_M_EXTRA="$tmp/eobj($here/m)"
# One report's run in microseconds: WHO is "new" (this tree) or "base".
run() {
    local who=$1 type=$2 store=$tmp/store.$1.$2
    local m="new p,r,t0 do:$type=1 CRIT^ZEMOWHBN(.p) set t0=\$zhorolog do GETRPT^ZEMOWHRP(.r,$type,.p,\"1\") write \$\$SINCE^ZEMOWHBN(t0)"
    if [ "$who" = base ]; then
        WHMR_DISCLOSE=$store WHMR_M_SOURCE=$base WHMR_M_OBJECTS=$tmp/bobj \
            "$server" mumps "$db" -run %XCMD "$m"
    else
        WHMR_DISCLOSE=$store "$server" mumps "$db" -run %XCMD "$m"
    fi
}
for type in 1 7 8; do
    best_new="" best_base=""
    for ((i = 0; i < runs; i++)); do
        t=$(run base "$type"); [ -n "$best_base" ] && [ "$t" -ge "$best_base" ] || best_base=$t
        t=$(run new "$type"); [ -n "$best_new" ] && [ "$t" -ge "$best_new" ] || best_new=$t
    done
    store=$tmp/store.new.$type
    lines=0 bytes=0
    [ -f "$store" ] && lines=$(wc -l <"$store") && bytes=$(stat -c %s "$store")
    patients=$(awk -F- '{ n += (NF == 2 ? $2 - $1 + 1 : 1) } END { print n + 0 }' "$store" 2>/dev/null || echo 0)
    awk -v t="$type" -v a="$best_new" -v b="$best_base" -v p="$patients" -v l="$lines" -v s="$bytes" 'BEGIN {
        printf "report %s: before %.1f ms, recording patients %.1f ms (ratio %.2f); store: %d patients in %d lines, %d bytes\n",
            t, b / 1000, a / 1000, a / (b ? b : 1), p, l, s }'
done
