#!/usr/bin/env python3
"""The window as a screen reader meets it: through the accessibility bus.

Runs a window program on the simulated controller (two of them, so the
chooser shows; the first with a broken TX line) on a virtual X server of its
own, inside the D-Bus session this script was started in (dbus-run-session),
and walks the tree an Orca user hears: every control has a name of its own
that says what it is, the USB picture says its state, and the raw view's
grid carries the broken-line verdict. It drives the window by those names,
as a user of a screen reader would.

Usage: screen_reader_test.py PROGRAM
Exits 77 (skipped) when Xvfb, the accessibility bus or pyatspi is missing.
"""
import os
import subprocess
import sys

from xsession import MAIN_TITLE, SKIP, XSession, fail, wait_for

BROKEN_TX = 3

# Roles a user can act on or type into: each needs a name of its own.
CONTROL_ROLES = {
    "push button", "check box", "combo box", "slider", "text", "table",
    "page tab", "progress bar", "spin button", "radio button", "toggle button",
}
# What the form's own texts hold: values, never names.
VALUE_TEXTS = {"filter 1", "filter 2", "base", "side", "n/a", "status", ""}


def start_accessibility_bus():
    launcher = "/usr/libexec/at-spi-bus-launcher"
    if not os.path.exists(launcher) or "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        print("no accessibility bus (run inside dbus-run-session, with at-spi2-core)")
        sys.exit(SKIP)
    return subprocess.Popen([launcher, "--launch-immediately"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def application(pyatspi, name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def window_named(app, title):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == title:
            return window
    return None


def find(root, role, name):
    for node in walk(root):
        if node.getRoleName() == role and node.name == name:
            return node
    return None


def called(node):
    """What a screen reader calls a control: its name, or for a combo box
    (whose name on X11 is its current item) the label that names it."""
    if node.getRoleName() == "combo box":
        import pyatspi
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets():
                return relation.getTarget(0).name or ""
        return ""
    return node.name or ""


def find_called(root, role, name):
    for node in walk(root):
        if node.getRoleName() == role and called(node) == name:
            return node
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "Press", "click"):
            action.doAction(i)
            return
    fail("%s has no press action" % node.name)


def check_every_control_named(window, where):
    unnamed = []
    for node in walk(window):
        role = node.getRoleName()
        if role not in CONTROL_ROLES:
            continue
        name = called(node).strip()
        if name.lower() in VALUE_TEXTS:
            unnamed.append("%s %r" % (role, name))
    if unnamed:
        fail("%s: controls without a name of their own: %s" % (where, ", ".join(unnamed)))


def main():
    program = sys.argv[1]
    program_name = os.path.basename(program)
    try:
        import pyatspi
    except ImportError:
        print("no pyatspi (python3-pyatspi)")
        return SKIP

    # The legacy program knows one product only.
    product = "SIM_PRODUCT=KVB\n" if "legacy" in program_name else ""
    x = XSession(program, product + "SIM_CONTROLLERS=2\nSIM_BROKEN_TX=%d\n" % BROKEN_TX)
    bus = start_accessibility_bus()
    try:
        x.start(QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # An instrumented build beside other tests can take long to start
        # and register; the wait ends as soon as it has.
        app = wait_for("%s on the accessibility bus" % program_name,
                       lambda: application(pyatspi, program_name), seconds=60)
        main_window = wait_for("the main window", lambda: window_named(app, MAIN_TITLE))

        # The controller answers and the chooser lists both: the tree is
        # the one a user of this bench meets.
        usb = wait_for("the USB picture connected",
                       lambda: (lambda n: n if n is not None and n.description == "Connected"
                                else None)(find(main_window, "label", "USB connection")
                                           or find(main_window, "image", "USB connection")))
        chooser = wait_for("the controller chooser",
                           lambda: find_called(main_window, "combo box", "Controller:"))
        expected = [("check box", "Touch reporting"), ("combo box", "Noise Rejection"),
                    ("push button", "Raw sensor data"), ("push button", "Calibrate touch area"),
                    ("push button", "Threshold graph"), ("push button", "Firmware upgrade")]
        if "legacy" not in program_name:
            # The main program's own foil size group and parameters dialog.
            expected += [("combo box", "Layout"), ("text", "Foil size"),
                         ("push button", "Advanced parameters")]
        for role, name in expected:
            if find_called(main_window, role, name) is None:
                fail("no %s named %r in the main window" % (role, name))
        check_every_control_named(main_window, "main window")
        if not usb.description or chooser.description == "":
            fail("the picture or the chooser has no description")

        # The raw view, opened by name; its test run by name; its verdict
        # read off the grid.
        press(find(main_window, "push button", "Raw sensor data"))
        raw = wait_for("the Raw Graph window", lambda: window_named(app, "Raw Graph"))
        grid = wait_for("the raw sensor grid", lambda: find(raw, "label", "Raw sensor grid"))
        check_every_control_named(raw, "Raw Graph")
        press(wait_for("the test button", lambda: find(raw, "push button", "Broken-line test")))
        verdict = wait_for("the verdict on the grid",
                           lambda: grid.description
                           if grid.description.startswith("Broken-line test:") else None,
                           seconds=30)
        if verdict != "Broken-line test: Did not respond: TX %d" % BROKEN_TX:
            fail("the grid says %r" % verdict)
        print("ok: %s" % verdict)
        return 0
    finally:
        bus.terminate()
        bus.wait()
        x.close()


if __name__ == "__main__":
    sys.exit(main())
