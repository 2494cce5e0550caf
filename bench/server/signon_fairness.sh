#!/bin/bash
# Sign-on success under silent peers, a burst of sign-ons and a guessing burst, on a server
# with TLS and its default pools. Silent peers connect, send nothing and reconnect whenever
# the server closes them; meanwhile 20 real clients sign on at once from another address.
# Prints, per case, the sign-ons that got in and their median and slowest time, side by side
# with the same sign-ons on an idle server (the baseline); then 64 clients of one address
# signing on at once, and how many of 30 parallel wrong guesses were verified (limit 5).
# Usage: signon_fairness.sh [PORT]   (default 23340)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${WHMR_SERVER:-$root/build/bin/whmr-server}
port=${1:-23340}
tmp=$(mktemp -d /tmp/whmr-fair.XXXXXX)
sp=""
cleanup() {
    [ -z "$sp" ] || kill "$sp" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
"$server" init "$tmp/db" >/dev/null
"$server" cert "$tmp/cert" --name 127.0.0.1 >/dev/null
printf 'ACC1\nVER1\n' | "$server" adduser "$tmp/db" nurse >/dev/null

start() {
    rm -f "$tmp/db/run/signon-guard"
    "$server" serve "$tmp/db" --tcp "127.0.0.1:$port" --tls-cert "$tmp/cert/whmr-cert.pem" \
        --tls-key "$tmp/cert/whmr-key.pem" "$@" >"$tmp/out" 2>>"$tmp/err" &
    sp=$!
    for _ in $(seq 100); do
        grep -q "listening on tcp" "$tmp/out" && return
        sleep 0.1
    done
    echo "the server did not start" >&2
    exit 1
}
stop() {
    kill "$sp"
    wait "$sp" || true
    sp=""
}

# run MODE ARGS: the client side, in Python (threads for the sign-ons, one loop for the peers).
run() {
    python3 - "$port" "$tmp/cert/whmr-cert.pem" "$@" <<'PY'
import json, selectors, socket, ssl, statistics, sys, threading, time
port, ca, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
ctx = ssl.create_default_context(cafile=ca)
ctx.minimum_version = ssl.TLSVersion.TLSv1_3

def sign_on(results, verify, source):
    t0 = time.monotonic()
    try:
        raw = socket.create_connection(("127.0.0.1", port), timeout=30,
                                       source_address=(source, 0))
        s = ctx.wrap_socket(raw, server_hostname="127.0.0.1")
        s.sendall((json.dumps({"jsonrpc": "2.0", "id": 1, "method": "login", "params":
                   {"user": "nurse", "access": "ACC1", "verify": verify}}) + "\n").encode())
        buf = b""
        while not buf.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            buf += chunk
        answer = json.loads(buf or b"{}")
        results.append((answer, time.monotonic() - t0))
        time.sleep(0.5)  # stay signed on while the others sign on
        s.close()
    except Exception as e:
        results.append(({"error": {"message": str(e)}}, time.monotonic() - t0))

def burst(n, verify, source="127.0.0.1"):
    results = []
    threads = [threading.Thread(target=sign_on, args=(results, verify, source)) for _ in range(n)]
    for t in threads: t.start()
    for t in threads: t.join()
    return results

def peers(count, many, stop):
    # Silent peers: connect, say nothing, reconnect when closed.
    sel = selectors.DefaultSelector()
    def source(i):
        return "127.0.%d.%d" % (1 + i // 250, 1 + i % 250) if many else "127.0.1.1"
    def open_one(i):
        s = socket.socket()
        try:
            s.bind((source(i), 0))
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            sel.register(s, selectors.EVENT_READ, i)
        except OSError:
            s.close()
    for i in range(count): open_one(i)
    reopened = 0
    while not stop.is_set():
        for key, _ in sel.select(0.1):
            try:
                data = key.fileobj.recv(4096)
            except OSError:
                data = b""
            if not data:
                sel.unregister(key.fileobj); key.fileobj.close()
                open_one(key.data); reopened += 1
    stats["reopened"] = reopened

def report(label, results, n):
    ok = [t for a, t in results if "result" in a]
    times = sorted(t for a, t in results)
    print("%-34s %3d/%d signed on; median %.2f s, slowest %.2f s" %
          (label, len(ok), n, statistics.median(times), times[-1]))
    return len(ok)

stats = {}
if mode == "baseline":
    report("idle server (baseline)", burst(20, "VER1", "127.0.0.9"), 20)
elif mode == "flood":
    count, many = int(sys.argv[4]), sys.argv[5] == "many"
    stop = threading.Event()
    t = threading.Thread(target=peers, args=(count, many, stop)); t.start()
    time.sleep(3)  # long enough to count as silent
    label = "%d silent peers, %s" % (count, "many addresses" if many else "one address")
    results = burst(20, "VER1", "127.0.0.9")
    stop.set(); t.join()
    report(label, results, 20)
    print("%-34s %d silent connections closed by the server and reopened" % ("", stats["reopened"]))
elif mode == "burst":
    report("64 clients of one address at once", burst(64, "VER1"), 64)
elif mode == "guess":
    results = burst(30, "wrong")
    verified = sum(1 for a, t in results
                   if a.get("error", {}).get("message", "").startswith("Wrong user name"))
    print("30 parallel wrong guesses, limit 5: %d verified, %d refused unverified" %
          (verified, len(results) - verified))
PY
}

start --max-user-connections 64
run baseline
for count in 16 500; do
    for spread in one many; do
        run flood "$count" "$spread"
    done
done
run burst
stop
start --lockout-failures 5 --failure-delay 0
run guess
stop
python3 - "$tmp/err" <<'PY'
import json, sys
lines = total = 0
for line in open(sys.argv[1]):
    try:
        e = json.loads(line)
    except ValueError:
        continue
    if isinstance(e, dict) and e.get("event") == "refused":
        lines += 1
        total += e.get("count", 1)
print("audit trail: %d refused lines for %d connections refused or closed to make room" %
      (lines, total))
PY
