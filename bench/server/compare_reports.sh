#!/bin/bash
# Compares the text of reports made by two builds of the M routines on the same database,
# apart from the run-date line: the routines of this tree against those of BASE_SRC.
# Usage: compare_reports.sh DATABASE BASE_SRC [REPORT...]   (default reports: 5 6 7 8)
# Reports 1 and 2 run with the benchmark's criteria (the last 365 days, every procedure and
# community, no age restriction); 1g and 2g from 2000 to today with age groups, three
# procedure types and two communities.
# Report 5 runs with the benchmark's criteria (needs due before a year from now, every
# community and case manager, undetermined needs too), report 6 with the definition of the
# general retrieval benchmark (gr_report.sh; filed for the run, then deleted). Prints one
# line per report; exit status 1 when one differs.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${WHMR_SERVER:-$root/build/bin/whmr-server}
db=${1:?usage: compare_reports.sh DATABASE BASE_SRC [REPORT...]}
base=${2:?usage: compare_reports.sh DATABASE BASE_SRC [REPORT...]}
shift 2
reports=("$@")
[ ${#reports[@]} -gt 0 ] || reports=(5 6 7 8)
tmp=$(mktemp -d /tmp/whmr-cmp.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/obj" "$tmp/bobj"
bench=(env WHMR_M_EXTRA="$tmp/bobj($here/m)" "$server" mumps "$db" -run %XCMD)
asof=$("$server" mumps "$db" -run %XCMD 'write $$FMADD^ZEMOWHRU($$TODAY^ZEMOWHRU(),365)')
rc=0
today=$("$server" mumps "$db" -run %XCMD 'write $$TODAY^ZEMOWHRU()')
yearago=$("$server" mumps "$db" -run %XCMD 'write $$FMADD^ZEMOWHRU($$TODAY^ZEMOWHRU(),-365)')
for r in "${reports[@]}"; do
    args=(int64:"$r" list: txt:1)
    case $r in
    1 | 2) args=(int64:"$r" list:"\"BWBEGDT\"=$yearago" item:"\"BWENDDT\"=$today" item:'"BWAGRG"=1' \
        item:'"BWARR","ALL"=' item:'"BWCC","ALL"=' txt:1) ;;
    1g | 2g) args=(int64:"${r%g}" list:'"BWBEGDT"=3000101' item:"\"BWENDDT\"=$today" \
        item:'"BWAGRG"=15-29,30-44,45-150' item:'"BWARR",1=' item:'"BWARR",2=' item:'"BWARR",7=' \
        item:'"BWCC",1=' item:'"BWCC",3=' txt:1) ;;
    esac
    [ "$r" = 5 ] && args=(int64:5 list:'"BWA"=1' item:"\"BWDDATE\"=$asof" item:'"BWB"=1' \
        item:'"BWCC","ALL"=' item:'"BWE","ALL"=' txt:1)
    if [ "$r" = 6 ]; then
        def=$("${bench[@]}" 'new DUZ set DUZ=1 write $$DEF^ZEMOWHBG()')
        args=(int64:6 list:"\"BWGRRPT\"=$def" item:'"BWGRPTVS"=R' item:'"BWGRSALL"=1' \
            item:'"BWGRBD"=2000101' item:"\"BWGRED\"=$("${bench[@]}" 'write $$TODAY^ZEMOWHRU()')" txt:1)
    fi
    "$server" call "$db" "ZEMOWHRP GETRPT" "${args[@]}" | grep -v 'Run date: ' >"$tmp/new.$r"
    WHMR_M_SOURCE=$base WHMR_M_OBJECTS=$tmp/obj "$server" call "$db" "ZEMOWHRP GETRPT" \
        "${args[@]}" | grep -v 'Run date: ' >"$tmp/base.$r"
    if cmp -s "$tmp/new.$r" "$tmp/base.$r"; then
        echo "report $r: identical ($(wc -l <"$tmp/new.$r") lines)"
    else
        echo "report $r: DIFFERS"; diff "$tmp/base.$r" "$tmp/new.$r" | head -10; rc=1
    fi
    [ "$r" = 6 ] && "${bench[@]}" "new r do DELTMP^ZEMOWHR3(.r,$def)"
done
exit $rc
