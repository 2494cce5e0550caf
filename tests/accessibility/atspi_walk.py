#!/usr/bin/python3
# Walks the running viewer over the desktop accessibility bus, as a screen reader meets it: the
# main window, the criteria dialog of a report type of each panel (every tab of it), the
# selection dialog and the builder's tabs, driven by keys alone. Fails on any focusable,
# showing control without a name, and on a view that cannot be reached.
#
#   atspi_walk.py   (DISPLAY and the session bus set; the viewer starting or started)

import subprocess
import sys
import time

import pyatspi

MAIN = "Women's Health Management Reports"
CRITERIA = "Report Criteria Definition"

# Report types by their place in the list (Up to the top, then Down as often), with the tabs its
# panel has: Procedures by Community, Women's Health Register Snapshot, Register Snapshot
# Comparison, Past Due Treatment Needs, General Retrieval.
REPORT_TYPES = [
    (1, "Procedures by Community", ["Procedures", "Communities"]),
    (2, "Women's Health Register Snapshot", []),
    (3, "Register Snapshot Comparison", []),
    (4, "Past Due Treatment Needs", ["Communities", "Case Managers"]),
    (5, "General Retrieval", ["Report Type", "Print Fields", "Sort Field", "Screen Criteria",
                              "Summary"]),
]

faults = []


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "120"] + list(keys), check=True)
    time.sleep(0.6)


def application(timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            try:
                for window in app:
                    if window is not None and window.name == MAIN:
                        return app
            except Exception:
                pass
        time.sleep(0.5)
    return None


def window(app, prefix, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        for w in app:
            if w is not None and w.name.startswith(prefix):
                states = w.getState()
                if states.contains(pyatspi.STATE_SHOWING):
                    return w
        time.sleep(0.3)
    return None


def walk(node, where, path="", depth=0):
    """Records each focusable, showing, enabled control below node that has no name."""
    if node is None or depth > 40:
        return
    try:
        role = node.getRoleName()
        states = node.getState()
        name = node.name or ""
        count = node.childCount
    except Exception:
        return
    here = path + "/" + (role or "?")
    if (states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SHOWING)
            and states.contains(pyatspi.STATE_SENSITIVE) and not name.strip()):
        faults.append("%s: %s has no name" % (where, here))
    # The lines of long lists are named by their text; a few are enough.
    if role in ("list", "list box", "table", "tree") and count > 20:
        count = 20
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, where, here + "[%d]" % i, depth + 1)


views = []


def focus(title):
    """Gives the keyboard to the window whose title starts so (no window manager does)."""
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title,
                    "windowfocus", "--sync"], check=False, stderr=subprocess.DEVNULL)
    time.sleep(0.5)


def walked(app, prefix, where):
    w = window(app, prefix)
    if w is not None:
        focus(prefix)
    if w is None:
        faults.append("%s: no window \"%s\" showed" % (where, prefix))
        views.append((where, False))
        return None
    before = len(faults)
    walk(w, where)
    views.append((where, len(faults) == before))
    print("walked: " + where, flush=True)
    return w


def find(node, role, name, depth=0):
    """The first node below node of that role and name."""
    if node is None or depth > 40:
        return None
    try:
        if node.getRoleName() == role and node.name == name:
            return node
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return None
    for child in children:
        found = find(child, role, name, depth + 1)
        if found is not None:
            return found
    return None


def show_tab(w, tab):
    """Shows a tab through its press action, as a screen reader's user does."""
    page = find(w, "page tab", tab)
    if page is None:
        return False
    action = page.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "Press", "click", "SetFocus", "setFocus"):
            action.doAction(i)
            time.sleep(0.8)
            return True
    return False


def main():
    app = application()
    if app is None:
        print("FAIL: the viewer's main window never reached the accessibility bus")
        print("0 passed, 1 failed")
        return 1
    time.sleep(2)
    focus(MAIN + "$")
    walked(app, MAIN, "main window")
    first = True
    for place, typed, tabs in REPORT_TYPES:
        # The report list has the focus at the start; afterwards the criteria button has it.
        if not first:
            key("shift+Tab")
        first = False
        key(*(["Up"] * 8 + ["Down"] * place))
        key("Tab", "space")
        where = "criteria dialog for " + typed
        w = walked(app, CRITERIA, where)
        if w is None:
            key("Escape")
            continue
        if place == 1:
            # From the first stop back past Cancel and OK to the procedures' click panel.
            key("shift+Tab", "shift+Tab", "shift+Tab", "space")
            if walked(app, "Procedure Selection", "selection dialog"):
                key("Escape")
                focus(CRITERIA)
        for tab in tabs[1:]:
            if show_tab(w, tab):
                walked(app, CRITERIA, "%s, tab %s" % (where, tab))
            else:
                faults.append("%s: tab %s cannot be shown" % (where, tab))
                views.append((where + ", tab " + tab, False))
        key("Escape")
        time.sleep(1)
        focus(MAIN + "$")
    for line in faults:
        print("FAULT " + line)
    passed = sum(1 for _, ok in views if ok)
    print("%d passed, %d failed" % (passed, len(views) - passed))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
