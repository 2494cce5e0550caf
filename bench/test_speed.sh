#!/bin/bash
# scripts/test from a clean build: this tree's commit against BASE_COMMIT, in alternating runs
# (base, this, base, this, ...) so that both see the same load of a shared machine. Prints
# each run's wall time (and ctest's part of it) with the load average before and after it,
# then the medians and their ratio (this / base). Each side runs in a fresh clone in a
# temporary folder; the tree's own build/ is left alone. A failed run is reported with the
# failing tests and its log is kept.
# Usage: bench/test_speed.sh BASE_COMMIT [PAIRS]   (default 2 pairs)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
base=${1:?usage: test_speed.sh BASE_COMMIT [PAIRS]}
pairs=${2:-2}
tmp=$(mktemp -d /tmp/whmr-testspeed.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
this=$(git -C "$root" rev-parse HEAD) || exit 2
for side in base this; do
    rev=$base
    [ "$side" = this ] && rev=$this
    if ! git clone -q --no-checkout "$root" "$tmp/$side" || ! git -C "$tmp/$side" checkout -q "$rev"; then
        echo "test_speed.sh: cannot check out $rev" >&2
        exit 2
    fi
done
load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -A times=([base]="" [this]="")
echo "base $(git -C "$tmp/base" log -1 --format='%h %s' | cut -c1-70)"
echo "this $(git -C "$tmp/this" log -1 --format='%h %s' | cut -c1-70)"
for ((i = 1; i <= pairs; i++)); do
    for side in base this; do
        rm -rf "$tmp/$side/build"
        before=$(load)
        start=$(date +%s.%N)
        (cd "$tmp/$side" && scripts/test >"$tmp/$side-$i.log" 2>&1)
        rc=$?
        end=$(date +%s.%N)
        took=$(echo "$end - $start" | bc)
        times[$side]+="$took "
        note=""
        if [ "$rc" -ne 0 ]; then
            kept=$(mktemp /tmp/whmr-testspeed-$side-$i.XXXXXX.log)
            cp "$tmp/$side-$i.log" "$kept"
            note="  FAILED ($(grep -E '^[[:space:]]+[0-9]+ - ' "$kept" | sed -E 's/^[[:space:]]+[0-9]+ - //' | tr '\n' ' ')log: $kept)"
        fi
        tests=$(sed -nE 's/^Total Test time \(real\) = +([0-9.]+) sec$/\1/p' "$tmp/$side-$i.log" | tail -1)
        printf '%-4s run %d: %6.1f s (ctest %s s)   load before %s, after %s%s\n' "$side" "$i" \
            "$took" "${tests:-?}" "$before" "$(load)" "$note"
    done
done
# shellcheck disable=SC2086
mb=$(median ${times[base]})
# shellcheck disable=SC2086
mt=$(median ${times[this]})
printf 'median base %.1f s, this %.1f s, ratio this/base %.3f\n' "$mb" "$mt" "$(echo "$mt / $mb" | bc -l)"
