#!/bin/bash
# Eight report-8 jobs at once through the primary's broker, run first on the primary alone and
# then spread over the primary and two secondaries (each job to the one running the fewest), with the primary's own filing latency (one-node
# transactions, as a clinic's filings are) measured idle and during each run.
#
#   bench/server/replica_reports.sh [BUILD_DIR] [PATIENTS]
#
# All three instances share this machine: each is pinned to its own cores (primary 0-3,
# secondaries 4-7 and 8-11, the load driver 12-15; the filings share the primary's cores), so
# the figures are indicative only.
set -euo pipefail
build=$(realpath "${1:-build}")
patients=${2:-50000}
port=${WHMR_BENCH_PORT:-22190} # four ports from here: two receivers, two report listeners
B=$build/bin/whmr-server
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d /tmp/whmr-bench-replica.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do while kill -0 "$p" 2>/dev/null; do sleep 0.2; done; done
    for d in p s1 s2; do [ -d "$root/$d" ] && "$B" replica stop "$root/$d" >/dev/null 2>&1 || true; done
    rm -rf "$root"
}
trap cleanup EXIT

"$B" init "$root/p" >/dev/null
"$B" seed "$root/p" --patients "$patients"
if [ ! -e "$root/p/whmr-scratch.dat" ]; then
    # A build without the scratch region: give the database one (as an upgrade would).
    printf 'add -segment SCRATCH -block_size=4096 -allocation=5000 -global_buffer_count=4096 -file_name=%s\nadd -region SCRATCH -dynamic_segment=SCRATCH -key_size=1019 -record_size=1048576 -nojournal\nadd -name ZEMOWHX -region=SCRATCH\nadd -name ZEMOWHJ -region=SCRATCH\nexit\n' "$root/p/whmr-scratch.dat" >"$root/scratch.gde"
    "$B" mumps "$root/p" -run GDE <"$root/scratch.gde" >/dev/null 2>&1
    "$B" mumps "$root/p" -run %XCMD 'zsystem "$gtm_dist/mupip create -region=SCRATCH >/dev/null 2>&1"'
fi
"$B" replica init "$root/s1" --from "$root/p" --port "$port" >/dev/null
"$B" replica init "$root/s2" --from "$root/p" --port $((port + 1)) >/dev/null

serve() { # cores dir args...
    local cores=$1 dir=$2; shift 2
    taskset -c "$cores" "$B" serve "$dir" "$@" >"$dir.out" 2>"$dir.err" &
    pids+=($!)
    while ! grep -q "listening on unix" "$dir.out" 2>/dev/null; do sleep 0.1; done
}
stop_primary() {
    kill -TERM "${pids[-1]}"; while kill -0 "${pids[-1]}" 2>/dev/null; do sleep 0.2; done
    unset 'pids[-1]'
}

# Milliseconds of each of n filings on the primary, one at a time, printed as "median p95".
filings() { # n
    mkdir -p "$root/obj"
    WHMR_M_EXTRA="$root/obj($here/m)" taskset -c 0-3 "$B" mumps "$root/p" -run %XCMD "do FILINGS^ZEMOWHBR($1)"
}

# Starts eight report-8 jobs at once on the primary's socket; prints the seconds until the last.
jobs8() {
    taskset -c 12-15 python3 - "$root/p/run/whmr.sock" <<'EOF'
import json, socket, sys, time
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); f = s.makefile('rwb')
def send(i, m, p):
    f.write((json.dumps({"jsonrpc": "2.0", "id": i, "method": m, "params": p}) + "\n").encode()); f.flush()
send(0, "login", {"user": "", "access": "", "verify": ""}); f.readline()
t = time.time()
for i in range(8):
    send(i + 1, "start", {"rpc": "ZEMOWHRP GETRPT", "params": [{"int64": "8"}, {"list": []}, {"txt": "1"}]})
done = 0
while done < 8:
    m = json.loads(f.readline())
    if m.get("method") == "complete":
        done += 1
print("%.2f" % (time.time() - t))
EOF
}

run() { # label
    local out=$root/filings.txt
    filings 300 >"$out" &
    local f=$!
    local secs; secs=$(jobs8)
    wait $f
    echo "$1: 8 report-8 jobs ${secs} s; primary filings during them (ms): $(cat "$out")"
    echo "$secs" >"$root/$2.secs"
    awk '{print $2}' "$out" >"$root/$2.med"
}

serve 4-7 "$root/s1" --report-listen $((port + 2))
serve 8-11 "$root/s2" --report-listen $((port + 3))
serve 0-3 "$root/p"
echo "patients $patients; primary on cores 0-3, secondaries 4-7 and 8-11, driver 12-15"
idle=$(filings 300); echo "idle: primary filings (ms): $idle"
echo "$idle" | awk '{print $2}' >"$root/idle.med"
run "primary alone" alone
stop_primary
serve 0-3 "$root/p" --report-replica 127.0.0.1:$((port + 2)) --report-replica 127.0.0.1:$((port + 3))
run "spread over primary and two secondaries" spread
awk -v a="$(cat "$root/alone.secs")" -v b="$(cat "$root/spread.secs")" \
    -v i="$(cat "$root/idle.med")" -v la="$(cat "$root/alone.med")" -v lb="$(cat "$root/spread.med")" \
    'BEGIN { printf "ratios: jobs time spread/alone %.2f; filing median under load / idle: alone %.2f, spread %.2f\n", b / a, la / i, lb / i }'
