#!/bin/bash
# Memory of TCP peers that connect and never sign on: N of them (16 by default) on a server
# with TLS (peers that send nothing, and peers that finish the TLS handshake and then send
# nothing) and on one with plain TCP, each measured from /proc/PID/smaps_rollup. Prints one
# connection process's RSS, PSS and private memory, the children's totals, and the whole
# server's PSS against the listener alone before the peers came (the baseline).
# Usage: silent_peers.sh [N] [PORT]   (PORT to PORT+2 are used; default 23310)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${WHMR_SERVER:-$root/build/bin/whmr-server}
peers=${1:-16}
port=${2:-23310}
tmp=$(mktemp -d /tmp/whmr-silent.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
"$server" init "$tmp/db" >/dev/null
"$server" cert "$tmp/cert" --name 127.0.0.1 >/dev/null

# kB of RSS, PSS and private memory (clean and dirty) of a process.
rollup() {
    awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} /^Private_(Clean|Dirty):/ {v += $2}
         END {print r, p, v}' "/proc/$1/smaps_rollup"
}

measure() {
    local mode=$1 port=$2
    shift 2
    "$server" serve "$tmp/db" --tcp "127.0.0.1:$port" --signon-timeout 120 \
        --pending-limit "$peers" "$@" >"$tmp/$mode.out" 2>"$tmp/$mode.err" &
    local sp=$!
    pids+=("$sp")
    for _ in $(seq 100); do
        grep -q "listening on tcp" "$tmp/$mode.out" && break
        sleep 0.1
    done
    local before
    before=$(rollup "$sp")
    local fds=() fd clients=()
    for _ in $(seq "$peers"); do
        if [ "$mode" = tls-handshake ]; then
            # A peer that completes the TLS handshake, then says nothing.
            sleep 60 | openssl s_client -connect "127.0.0.1:$port" -quiet >/dev/null 2>&1 &
            clients+=($!)
        else
            exec {fd}<>"/dev/tcp/127.0.0.1/$port"
            fds+=("$fd")
        fi
    done
    sleep 2
    local kids n=0 rss=0 pss=0 priv=0 one=""
    kids=$(cat "/proc/$sp/task/$sp/children")
    for k in $kids; do
        read -r r p v < <(rollup "$k")
        [ -n "$one" ] || one="RSS $r kB, PSS $p kB, private $v kB"
        rss=$((rss + r)) pss=$((pss + p)) priv=$((priv + v)) n=$((n + 1))
    done
    local after
    after=$(rollup "$sp")
    awk -v m="$mode" -v n="$n" -v one="$one" -v rss="$rss" -v pss="$pss" -v priv="$priv" \
        -v b="$before" -v a="$after" 'BEGIN {
        split(b, B, " "); split(a, A, " ")
        total = pss + A[2]
        printf "%s: %d silent peers, %d connection processes; one: %s\n", m, n, n, one
        printf "%s: children RSS %d kB, PSS %d kB, private %d kB; server PSS %d kB against %d kB for the listener alone: %.0f kB more per peer (%.2fx)\n",
            m, rss, pss, priv, total, B[2], (total - B[2]) / n, total / B[2]
    }'
    for fd in "${fds[@]}"; do exec {fd}>&-; done
    for c in "${clients[@]}"; do kill "$c" 2>/dev/null || true; done
    kill "$sp"
    wait "$sp" || true
}

tls=(--tls-cert "$tmp/cert/whmr-cert.pem" --tls-key "$tmp/cert/whmr-key.pem")
measure tls "$port" "${tls[@]}"
measure tls-handshake "$((port + 2))" "${tls[@]}"
measure plain "$((port + 1))" --insecure
