#!/bin/bash
# Cost of the disclosure store: recording the patients of a report that lists N of them
# (default 200000), as a report does (MARK^ZEMOWHRU per row, DISCLOSE^ZEMOWHRU at the end into
# the file WHMR_DISCLOSE names), against a baseline run side by side: the same loop making
# each patient's report row (name, chart and dates cut to their columns) without recording.
# Usage: disclosure.sh DB [N]   (a database made by init; nothing is written to it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${WHMR_SERVER:-$root/build/bin/whmr-server}
db=${1:?usage: disclosure.sh DB [N]}
n=${2:-200000}
tmp=$(mktemp -d /tmp/whmr-disc.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
row='set s=$$LJ^ZEMOWHRU("PATIENT,NAME "_i,24)_$$LJ^ZEMOWHRU(100000+i,7)_$$LJ^ZEMOWHRU("HPV",6)'
ms='$zut\1000-t0'
# One line each: the loop's last turn prints the time.
base=$("$server" mumps "$db" -run %XCMD "new i,s,t0 set t0=\$zut\\1000 for i=1:1:$n+1 write:i>$n $ms quit:i>$n  $row")
with=$(WHMR_DISCLOSE=$tmp/pats "$server" mumps "$db" -run %XCMD "new i,s,t0,pats set t0=\$zut\\1000 for i=1:1:$n+1 do:i>$n DISCLOSE^ZEMOWHRU(.pats) write:i>$n $ms quit:i>$n  $row do MARK^ZEMOWHRU(.pats,i*3)")
echo "patients: $n (stored in $(wc -l <"$tmp/pats") lines, $(stat -c %s "$tmp/pats") bytes)"
echo "rows only:          ${base} ms"
echo "rows and recording: ${with} ms (ratio $(awk -v a="$with" -v b="$base" 'BEGIN{printf "%.2f", a/(b?b:1)}'))"
