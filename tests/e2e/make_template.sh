#!/usr/bin/env bash
# Makes the seeded template database of N patients that the end-to-end tests of this ctest run
# copy (ctest runs it first, as a fixture step), or removes the templates after the run.
#   make_template.sh WHMR_SERVER DIR N    (re)creates DIR, seeded, with DIR/ready once whole
#   make_template.sh --remove DIR
set -euo pipefail
if [[ $1 == --remove ]]; then
    rm -rf "$2"
    exit 0
fi
server=$1 dir=$2 patients=$3
rm -rf "$dir"
mkdir -p "$(dirname "$dir")"
"$server" init "$dir" >/dev/null
"$server" seed "$dir" --patients "$patients" >/dev/null
touch "$dir/ready"
