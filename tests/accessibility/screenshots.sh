#!/bin/bash
# screenshots.sh BUILD_DIR OUT_DIR [SCALE...]: the real window under Xvfb and openbox, driven
# by keys alone: the criteria dialog for General Retrieval (Report Type tab for patients and
# procedures, the summary) and, from Procedures by Community, the selection dialog; one
# screenshot of the whole screen each, per scale (default 1 1.5 2). The viewer runs with a home
# of its own, so it uses its own class registry and database.
set -u
BUILD=$(realpath "$1"); OUT=$(realpath -m "$2"); shift 2
SCALES=${*:-1 1.5 2}
DISPLAY_NO=${SCREENSHOT_DISPLAY:-:92}
mkdir -p "$OUT/home"
Xvfb "$DISPLAY_NO" -screen 0 1600x1200x24 >"$OUT/xvfb.log" 2>&1 & XVFB=$!
sleep 1
DISPLAY=$DISPLAY_NO openbox >"$OUT/openbox.log" 2>&1 & WM=$!
sleep 1
export DISPLAY=$DISPLAY_NO HOME=$OUT/home XDG_CONFIG_HOME=$OUT/home/config
key() { xdotool key --delay 150 "$@"; sleep 0.4; }
for S in $SCALES; do
    shot() { sleep 2; import -window root "$OUT/$1_${S}x.png"; }
    QT_SCALE_FACTOR=$S "$BUILD/bin/whmr" --data "$OUT/data" --patients 300 >"$OUT/whmr_$S.log" 2>&1 &
    PID=$!
    sleep 8
    W=$(xdotool search --name "^Women's Health Management Reports$" | head -1)
    xdotool windowactivate --sync "$W"; sleep 1
    shot main
    xdotool type --delay 120 "General"; sleep 0.5
    key Tab space
    shot criteria_gr_patients
    key Tab Tab Down
    shot criteria_gr_procedures
    key Tab ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab
    shot criteria_gr_summary
    key alt+c
    sleep 1
    xdotool windowactivate --sync "$W"; sleep 0.5
    key shift+Tab
    xdotool type --delay 120 "Procedures by"; sleep 0.5
    key Tab space
    shot criteria_community
    # From the first stop back past Cancel and OK to the communities panel.
    key shift+Tab shift+Tab shift+Tab space
    shot selection
    key Escape
    sleep 1
    key alt+c
    kill $PID
    wait $PID 2>/dev/null
done
kill $WM $XVFB
