#!/bin/bash
# Benchmark of the reports' progress: each report type made with its progress written to a
# pipe (drained as a job's connection drains it) and without, by turns on the same database;
# prints the medians of nine runs each and their ratio (the goal: within 1.02).
# Usage: progress.sh [WHMR_SERVER] [PATIENTS]   (defaults: build/bin/whmr-server, 200000)
# With WHMR_BENCH_DB=DIR an existing seeded database is used as it is (no init, no seed);
# WHMR_BENCH_REPORTS=1,2,5,7 runs those report types only; WHMR_BENCH_RUNS=N (odd) makes N runs
# of each instead of nine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${1:-$root/build/bin/whmr-server}
patients=${2:-200000}
tmp=$(mktemp -d /tmp/whmr-bench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/obj"
db=${WHMR_BENCH_DB:-$tmp/db}
if [ -z "${WHMR_BENCH_DB:-}" ]; then
    "$server" init "$db" >/dev/null
    "$server" seed "$db" --patients "$patients"
fi
WHMR_M_EXTRA="$tmp/obj($here/m)" "$server" mumps "$db" -run %XCMD \
    'write "patients: ",$piece(^ZEMO(2,0),"^",4),", procedures: ",$piece(^ZEMO(9002086.1,0),"^",4),!'
# The progress goes to descriptor 3, a pipe that cat drains.
echo "load: $(uptime | sed 's/.*load average: //')"
WHMR_PROGRESS=/dev/fd/3 WHMR_M_EXTRA="$tmp/obj($here/m)" "$server" mumps "$db" -run ZEMOWHBP \
    3> >(cat >/dev/null)
echo "load: $(uptime | sed 's/.*load average: //')"
