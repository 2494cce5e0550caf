#!/bin/bash
# Filing throughput under concurrent filers: P processes (default 16) each file N new
# procedures (default 500), each filing one transaction on the journaled database, first the
# way filings were made before the counts were kept (zero node, indexes and header), then
# through the filer that keeps the counts too, by turns for ROUNDS rounds (default 3). Prints
# each round's filings per second of both and their ratio, then the medians, with the load.
# The filings are removed afterwards, each the way it was made.
# With BASE_SRC (a folder of older routines, e.g. from git show) the rounds compare the filer
# of those routines ("before") with this tree's ("now") instead of the plain filings.
# Usage: filings.sh DATABASE [P] [N] [ROUNDS] [BASE_SRC]   (a database of its own: it is written to)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${WHMR_SERVER:-$root/build/bin/whmr-server}
db=${1:?usage: filings.sh DATABASE [P] [N] [ROUNDS]}
procs=${2:-16} n=${3:-500} rounds=${4:-3} base=${5:-}
tmp=$(mktemp -d /tmp/whmr-filings.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/obj" "$tmp/bobj"
export WHMR_M_EXTRA="$tmp/obj($here/m)"
"$server" mumps "$db" -run %XCMD 'write $text(FILE^ZEMOWHBF)]"",$$BUILT^ZEMOWHKC(),!' >/dev/null
# One round of mode: prints filings per second over every process. Mode "base" files as
# "kept" does, through the routines of BASE_SRC.
round() {
    local start end i mode=$1 env=()
    [ "$1" = base ] && mode=kept env=(WHMR_M_SOURCE="$base" WHMR_M_OBJECTS="$tmp/bobj")
    start=$(date +%s%N)
    for ((i = 0; i < procs; i++)); do
        env "${env[@]}" "$server" mumps "$db" -run %XCMD "do FILE^ZEMOWHBF($n,\"$mode\")" >"$tmp/$1.$i" 2>&1 &
    done
    wait
    end=$(date +%s%N)
    awk -v f=$((procs * n)) -v ns=$((end - start)) 'BEGIN { printf "%.0f\n", f / (ns / 1e9) }'
}
echo "load: $(uptime | sed 's/.*load average: //')"
plain=() kept=()
first=plain a="plain" b="with kept counts"
[ -n "$base" ] && first=base a="before" b="now"
for ((r = 1; r <= rounds; r++)); do
    # Which goes first changes each round.
    if ((r % 2)); then p=$(round $first) k=$(round kept); else k=$(round kept) p=$(round $first); fi
    plain+=("$p") kept+=("$k")
    awk -v r=$r -v p=$p -v k=$k -v a="$a" -v b="$b" 'BEGIN { printf "round %d: %s %d filings/s, %s %d filings/s, ratio %.2f\n", r, a, p, b, k, k / p }'
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
mp=$(median "${plain[@]}") mk=$(median "${kept[@]}")
awk -v p=$mp -v k=$mk -v c=$procs -v a="$a" -v b="$b" 'BEGIN { printf "median of %d filers: %s %d filings/s, %s %d filings/s, ratio %.2f\n", c, a, p, b, k, k / p }'
echo "load: $(uptime | sed 's/.*load average: //')"
"$server" mumps "$db" -run %XCMD 'do UNDO^ZEMOWHBF'
"$server" integ "$db" | tail -1
