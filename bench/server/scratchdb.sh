#!/bin/bash
# Creates a scratch GT.M database in DIR (global directory, one region, no journal)
# and writes DIR/env, a file to source that points the GT.M environment at it and at
# the routines in server/m (compiled into DIR/obj).
# Usage: scratchdb.sh DIR
set -euo pipefail
dir=${1:?usage: scratchdb.sh DIR}
here=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${gtm_dist:-}" ]; then
    gtm_dist=$(dirname "$(dpkg -L fis-gtm-7.0 | grep '/libgtmshr.so$' | grep -v utf8 | head -1)")
fi
mkdir -p "$dir/obj"
dir=$(cd "$dir" && pwd)
cat >"$dir/env" <<ENV
export gtm_dist=$gtm_dist
export gtmgbldir=$dir/whmr.gld
export gtm_tmp=$dir
export gtmroutines="$dir/obj($here/server/m) $gtm_dist/libgtmutil.so"
export gtm_zinterrupt='if 0'
export gtm_etrap='write \$zstatus,! zhalt 1'
ENV
. "$dir/env"
cat >"$dir/gde.cmd" <<GDE
change -segment DEFAULT -block_size=4096 -allocation=20000 -extension_count=20000 -global_buffer_count=4096 -file_name=$dir/whmr.dat
change -region DEFAULT -record_size=4080 -key_size=255
exit
GDE
"$gtm_dist/mumps" -run GDE <"$dir/gde.cmd" >"$dir/gde.log" 2>&1
"$gtm_dist/mupip" create >>"$dir/gde.log" 2>&1
echo "$dir/env"
