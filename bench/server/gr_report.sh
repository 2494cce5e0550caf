#!/bin/bash
# Benchmark of the general retrieval report: a detailed procedure report over the whole
# database with two screens and a sort, beside a bare M walk of the same nodes and keys.
# Usage: gr_report.sh [WHMR_SERVER] [DATABASE]   (defaults: build/bin/whmr-server, a new
# database of 200,000 patients seeded in a temporary folder; a DATABASE given is used as it is)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${1:-$root/build/bin/whmr-server}
db=${2:-}
tmp=$(mktemp -d /tmp/whmr-bench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/obj"
if [[ -z $db ]]; then
    db=$tmp/db
    "$server" init "$db" >/dev/null
    "$server" seed "$db" --patients 200000
fi
echo "load before: $(cut -d" " -f1-3 /proc/loadavg)"
WHMR_M_EXTRA="$tmp/obj($here/m)" "$server" mumps "$db" -run ZEMOWHBG
echo "load after: $(cut -d" " -f1-3 /proc/loadavg)"
