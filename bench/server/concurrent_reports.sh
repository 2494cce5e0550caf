#!/bin/bash
# Concurrent users, side by side in one sitting:
#  1. eight report-1 jobs at once with different criteria (each its own connection) on a primary
#     with three secondaries, against one such job alone on the same servers (throughput);
#  2. eight identical report-5 requests at once (each its own connection) against one alone on
#     the primary (cost), and, for scale, eight that differ in an unused criterion (no sharing).
# Rounds alternate which goes first; each figure is the median of the rounds, with the worst.
#
#   bench/server/concurrent_reports.sh [BUILD_DIR] [PATIENTS] [ROUNDS]
#
# Every instance shares this machine (and its other load), so absolute times are indicative;
# the ratios are measured side by side.
set -euo pipefail
build=$(realpath "${1:-build}")
patients=${2:-50000}
rounds=${3:-5}
port=${WHMR_BENCH_PORT:-22290} # six ports from here: three receivers, three report listeners
B=$build/bin/whmr-server
root=$(mktemp -d /tmp/whmr-bench-concurrent.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do while kill -0 "$p" 2>/dev/null; do sleep 0.2; done; done
    for d in p s1 s2 s3; do [ -d "$root/$d" ] && "$B" replica stop "$root/$d" >/dev/null 2>&1 || true; done
    rm -rf "$root"
}
trap cleanup EXIT

"$B" init "$root/p" >/dev/null
"$B" seed "$root/p" --patients "$patients" >/dev/null
for i in 1 2 3; do
    "$B" replica init "$root/s$i" --from "$root/p" --port $((port + i - 1)) >/dev/null
done
serve() { # dir args...
    local dir=$1; shift
    "$B" serve "$dir" "$@" >"$dir.out" 2>"$dir.err" &
    pids+=($!)
    while ! grep -q "listening on unix" "$dir.out" 2>/dev/null; do sleep 0.1; done
}
for i in 1 2 3; do serve "$root/s$i" --report-listen $((port + 2 + i)); done
serve "$root/p" --report-replica 127.0.0.1:$((port + 3)) --report-replica 127.0.0.1:$((port + 4)) \
    --report-replica 127.0.0.1:$((port + 5))

python3 - "$root/p/run/whmr.sock" "$rounds" <<'EOF'
import json, os, socket, statistics, sys, threading, time
sock, rounds = sys.argv[1], int(sys.argv[2])

def report(type_, criteria):
    return {"rpc": "ZEMOWHRP GETRPT",
            "params": [{"int64": str(type_)}, {"list": criteria}, {"txt": "1"}]}

def report1(i):
    # Different criteria: the range starts a day later for each.
    return report(1, [['"BWBEGDT"', str(3000101 + i)], ['"BWENDDT"', "3991231"],
                      ['"BWARR","ALL"', ""], ['"BWCC","ALL"', ""]])

def report5(extra=None):
    c = [['"BWDDATE"', "3991231"], ['"BWCC","ALL"', ""]]
    if extra is not None:
        c.append(['"BWZZUNUSED"', str(extra)])
    return report(5, c)

def job(params, barrier, out, k):
    s = socket.socket(socket.AF_UNIX); s.connect(sock); f = s.makefile('rwb')
    # The connection serves (GT.M started, its job process waiting) before the clock starts.
    f.write((json.dumps({"jsonrpc": "2.0", "id": 0, "method": "call",
                         "params": {"rpc": "ZEMOWHRP LISTRPTS", "params": []}}) + "\n").encode()); f.flush()
    f.readline()
    time.sleep(0.3)
    barrier.wait()
    t = time.time()
    f.write((json.dumps({"jsonrpc": "2.0", "id": 1, "method": "start", "params": params}) + "\n").encode()); f.flush()
    # Lines are told apart by their first bytes: a document of each completion would cost this
    # driver (one interpreter lock for every thread) more than the server.
    while True:
        line = f.readline()
        if not line:
            print("connection closed", file=sys.stderr)
            break
        if line.startswith(b'{"jsonrpc":"2.0","method":"complete"'):
            if b'"lines":[' not in line[:200]:
                print("job failed:", line[:300], file=sys.stderr)
            sizes[k] = len(line)
            break
        if b'"error"' in line[:200]:
            print("refused:", line[:300], file=sys.stderr)
            break
    out[k] = time.time() - t
    s.close()

sizes = [0] * 8

def at_once(requests):
    barrier = threading.Barrier(len(requests))
    out = [0.0] * len(requests)
    ts = [threading.Thread(target=job, args=(r, barrier, out, k)) for k, r in enumerate(requests)]
    for x in ts: x.start()
    for x in ts: x.join()
    # From the common start to the last completion.
    return max(out)

def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])

# A first pass of each warms the caches.
at_once([report1(0)]); at_once([report5()])
spread, shared, unshared = [], [], []
for r in range(rounds):
    cases = [("spread", lambda: (at_once([report1(0)]), at_once([report1(i) for i in range(8)]))),
             ("shared", lambda: (at_once([report5()]), at_once([report5()] * 8))),
             ("unshared", lambda: (at_once([report5()]), at_once([report5(i) for i in range(8)])))]
    if r % 2:
        cases.reverse()
    for name, run in cases:
        one, eight = run()
        if name == "spread":
            spread.append((one, eight, 8 * one / eight))
        elif name == "shared":
            shared.append((one, eight, eight / one))
        else:
            unshared.append((one, eight, eight / one))

def show(label, rows, what, better_high):
    ratios = [x[2] for x in rows]
    worst = min(ratios) if better_high else max(ratios)
    print("%s: one %.2f s, eight %.2f s (medians); %s %.2fx (median of %d rounds; worst %.2fx)"
          % (label, statistics.median(x[0] for x in rows), statistics.median(x[1] for x in rows),
             what, statistics.median(ratios), len(rows), worst))

print("load %s; the last completions were %s bytes" % (load(), sizes))
show("8 report-1 jobs, different criteria, primary + 3 secondaries", spread,
     "throughput vs one job", True)
show("8 identical report-5 requests on the primary", shared, "cost vs one", False)
show("8 report-5 requests differing in an unused criterion (baseline, no sharing)", unshared,
     "cost vs one", False)
print("load %s" % load())
EOF
echo "report jobs the primary kept for itself: $(grep -c 'runs on the primary' "$root/p.err" || true)"
