#!/bin/bash
# How report times grow with the data: runs server_report.sh on a database of 50,000 and one of
# 200,000 patients and prints, for reports 1, 5 and 8, both times, their ratio and that ratio
# against linear growth (1.00: time grows as the data does), with the load.
# Usage: report_growth.sh [WHMR_SERVER] [SMALL_DB BIG_DB]
# Without the databases, both are seeded into a temporary folder (the big one takes a minute or
# more); given, they are used as they are (seeded with 50,000 and 200,000 patients).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${1:-$root/build/bin/whmr-server}
small_patients=50000
big_patients=200000
tmp=$(mktemp -d /tmp/whmr-growth.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
small=${2:-}
big=${3:-}
for size in small big; do
    if [ -z "${!size}" ]; then
        patients_var=${size}_patients
        "$server" init "$tmp/$size" >/dev/null
        "$server" seed "$tmp/$size" --patients "${!patients_var}"
        printf -v "$size" '%s' "$tmp/$size"
    fi
done
echo "load: $(uptime | sed 's/.*load average: //')"
WHMR_BENCH_DB=$small "$here/server_report.sh" "$server" > "$tmp/small.out"
WHMR_BENCH_DB=$big "$here/server_report.sh" "$server" > "$tmp/big.out"
for report in 1 5 8; do
    a=$(sed -n "s/^report $report ([^)]*): \([0-9.]*\) ms.*/\1/p" "$tmp/small.out")
    b=$(sed -n "s/^report $report ([^)]*): \([0-9.]*\) ms.*/\1/p" "$tmp/big.out")
    awk -v r="$report" -v a="$a" -v b="$b" -v n="$small_patients" -v m="$big_patients" 'BEGIN {
        printf "report %s: %.1f ms at %d patients, %.1f ms at %d; growth %.2fx for %.2fx the data, %.2fx linear\n",
            r, a, n, b, m, b / a, m / n, (b / a) / (m / n) }'
done
echo "load: $(uptime | sed 's/.*load average: //')"
