#!/bin/bash
# Benchmark of the M server: seeds the benchmark size once into a temporary database, then
# prints the time of a report beside a bare $ORDER walk of the same nodes (and their ratio),
# and the time of a long-list page on files of 100 and 100,000 entries.
# Usage: server_report.sh [WHMR_SERVER] [PATIENTS]   (defaults: build/bin/whmr-server, 200000)
# With WHMR_BENCH_DB=DIR an existing seeded database is used as it is (no init, no seed).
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
    start=$(date +%s%N)
    "$server" seed "$db" --patients "$patients"
    end=$(date +%s%N)
    echo "seed of $patients patients: $(( (end - start) / 1000000 )) ms"
fi
WHMR_M_EXTRA="$tmp/obj($here/m)" "$server" mumps "$db" -run %XCMD \
    'write "procedures: ",$piece(^ZEMO(9002086.1,0),"^",4),!'
WHMR_M_EXTRA="$tmp/obj($here/m)" "$server" mumps "$db" -run ZEMOWHBN
