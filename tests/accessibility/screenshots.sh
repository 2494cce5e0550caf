#!/bin/bash
# screenshots.sh BUILD_DIR OUT_DIR [SCALE...]: every form of the real window under Xvfb and
# openbox, driven by keys alone, one screenshot of the whole screen each, per scale (default
# 1 1.5 2): the first-start box while a new database is seeded, the main window, the criteria
# dialog with each panel (and each tab of it), the selection dialog, the builder's tabs, a
# report in the pane, its print preview, and the about box. The viewer runs with a home of its
# own (its own class registry and database). SCREENSHOT_DISPLAY picks the display (:92).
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
export XDG_DATA_HOME=$OUT/home/data XDG_RUNTIME_DIR=$OUT/home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
key() { xdotool key --delay 150 "$@"; sleep 0.5; }
# Waits (at most 20 s) for a window whose title starts so and activates it.
focus() {
    timeout 20 xdotool search --sync --onlyvisible --name "^$1" windowactivate --sync 2>/dev/null
    sleep 0.5
}
for S in $SCALES; do
    shot() { sleep 1.5; import -window root "$OUT/$1_${S}x.png"; }
    # A new database each time, so that the first-start box shows; its Cancel keeps the
    # patients added so far.
    rm -rf "$OUT/data"
    QT_SCALE_FACTOR=$S "$BUILD/bin/whmr" --data "$OUT/data" --patients 100000 >"$OUT/whmr_$S.log" 2>&1 &
    PID=$!
    sleep 3
    shot first_start
    focus "Women's Health Management Reports"
    key Escape
    # The box that says what the stopped seeding kept.
    sleep 4
    shot seeding_stopped
    key Return
    sleep 6
    focus "Women's Health Management Reports$"
    shot main
    # Each panel: the report type's line in the list (Up to the top, then Down as often as its place),
    # Tab to Define Report Criteria, Space; the dialog's tabs through Ctrl+Tab once the focus is
    # inside them. The list: Procedure Statistics by Age Group, Procedures by Community, Women's
    # Health Register Snapshot, Register Snapshot Comparison, Past Due Treatment Needs, General
    # Retrieval, Case Manager Workload, Procedure Type Summary.
    line() {
        for ((i = 0; i < 8; ++i)); do key Up; done
        for ((i = 0; i < $1; ++i)); do key Down; done
    }
    open_criteria() {
        line "$1"
        key Tab space
        focus "Report Criteria"
    }
    close_criteria() {
        key Escape
        sleep 1
        focus "Women's Health Management Reports$"
        key shift+Tab
    }
    open_criteria 1
    shot criteria_procedures
    # From the first stop back past Cancel and OK to the procedures' click panel.
    key shift+Tab shift+Tab shift+Tab space
    focus "Procedure Selection"
    shot selection
    key Escape
    focus "Report Criteria"
    key ctrl+Tab
    shot criteria_procedures_communities
    close_criteria
    open_criteria 2
    shot criteria_snapshot
    close_criteria
    open_criteria 3
    shot criteria_comparison
    close_criteria
    open_criteria 4
    shot criteria_needs
    key shift+Tab shift+Tab shift+Tab ctrl+Tab
    shot criteria_needs_case_managers
    close_criteria
    open_criteria 5
    shot builder_report_type
    key Tab Tab Down
    shot builder_report_type_procedures
    for tab in 2 3 4 5; do
        key ctrl+Tab
        shot builder_tab$tab
    done
    close_criteria
    # A report without criteria in the pane, its print preview, the about box.
    line 6
    key alt+e
    sleep 10
    shot report
    key alt+f v
    focus "Print Preview"
    shot print_preview
    key Escape
    focus "Women's Health Management Reports$"
    key alt+h a
    shot about
    key Escape
    key alt+f q
    sleep 1
    kill $PID 2>/dev/null
    wait $PID 2>/dev/null
done
kill $WM $XVFB
