#!/usr/bin/env bash
# Runs M test routine ROUTINE (found in the gtmroutines entry ROUTINES, "objdir(srcdir)") on a
# fresh database; passes when it reports no failure.
#   run_m_test.sh WHMR_SERVER ROUTINE ROUTINES
set -uo pipefail
server=$1 routine=$2
export WHMR_M_EXTRA=$3
export WHMR_DIAGNOSTICS=1  # the tests call the diagnostic procedure
dir=$(mktemp -d /tmp/whmr-mtest.XXXXXX)
trap 'rm -rf "$dir"' EXIT
# The reports record the patients they list here (the disclosure store's file of the call).
export WHMR_DISCLOSE=$dir/disclosed
cd "$dir" || exit 1
"$server" init "$dir/db" >/dev/null || exit 1
out=$("$server" mumps "$dir/db" -run "$routine" 2>&1)
rc=$?
printf '%s\n' "$out"
summary=$(printf '%s\n' "$out" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -1)
[[ $rc -eq 0 && -n $summary && $summary == *" 0 failed" ]] || exit 1
! printf '%s\n' "$out" | grep -q '^FAIL'
