#!/bin/bash
# atspi_walk.sh BUILD_DIR: the real viewer (BUILD_DIR/bin/whmr against its local server, in a
# home of its own) under Xvfb on a display of its own, with a session bus and the desktop's
# accessibility bus, walked by atspi_walk.py. No window manager is needed. Exits 77 (skipped)
# with a message when a part is missing or the accessibility bus cannot start.
set -u
HERE=$(dirname "$(realpath "$0")")
BUILD=$(realpath "$1")
skip() { echo "SKIP: $*"; exit 77; }

command -v Xvfb >/dev/null || skip "Xvfb is not installed (package xvfb)"
command -v xdotool >/dev/null || skip "xdotool is not installed (package xdotool)"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (package dbus)"
[[ -x /usr/libexec/at-spi-bus-launcher ]] || skip "the accessibility bus is not installed (package at-spi2-core)"
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || skip "pyatspi is not installed (package python3-pyatspi)"
[[ -x $BUILD/bin/whmr ]] || skip "no viewer at $BUILD/bin/whmr"

WORK=$(mktemp -d /tmp/whmr-atspi.XXXXXX)
XVFB=""
cleanup() {
    [[ -n $XVFB ]] && kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number.
Xvfb -displayfd 5 -screen 0 1600x1200x24 -nolisten tcp 5>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB=$!
for _ in $(seq 50); do [[ -s $WORK/display ]] && break; sleep 0.2; done
[[ -s $WORK/display ]] || skip "Xvfb did not start: $(tail -3 "$WORK/xvfb.log")"
mkdir -p "$WORK/home" "$WORK/run"
chmod 700 "$WORK/run"
export DISPLAY=":$(head -1 "$WORK/display")" HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config"
export XDG_DATA_HOME="$WORK/home/data" XDG_RUNTIME_DIR="$WORK/run"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=0
export WHMR_BUILD=$BUILD WHMR_HERE=$HERE WHMR_WORK=$WORK

exec 5>&-
dbus-run-session -- bash -c '
    # The session bus starts the accessibility bus on the first request for it.
    if ! dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress >"$WHMR_WORK/bus.log" 2>&1; then
        echo "SKIP: the accessibility bus does not start: $(tail -2 "$WHMR_WORK/bus.log")"
        exit 77
    fi
    "$WHMR_BUILD/bin/whmr" --patients 200 >"$WHMR_WORK/whmr.log" 2>&1 &
    viewer=$!
    /usr/bin/python3 "$WHMR_HERE/atspi_walk.py"
    status=$?
    kill "$viewer" 2>/dev/null
    wait "$viewer" 2>/dev/null
    if [[ $status -ne 0 ]]; then
        echo "--- the viewer said:"
        tail -20 "$WHMR_WORK/whmr.log"
    fi
    exit $status
'
