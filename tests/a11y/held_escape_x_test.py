#!/usr/bin/env python3
"""Escape as the X server delivers it, sent with xdotool to the real window.

A Raw Graph whose Test TP waits on a controller another program holds closes
on every fresh Escape: sent through XTEST to the focused view, and posted to
it with XSendEvent (no time stamp) while the main window has the focus, also
after a release of that kind reached it first. An Escape held down (the
server repeats it as release and press pairs of one time stamp) closes the
view it went down in and nothing more: not the main window, which gets the
repeats, nor a view opened while it is held. Released, the next press closes
that view.

Usage: held_escape_x_test.py PROGRAM   (exits 77 where Xvfb or xdotool is missing)
"""
import fcntl
import os
import sys
import time

from xsession import MAIN_TITLE, XSession, fail, wait_for

RAW_BUTTON = (50, 190)   # "Raw" on the Settings page
TEST_BUTTON = (50, 35)   # "Test TP" in the view


def open_raw(x, main):
    x.xdotool("windowfocus", "--sync", main)
    x.click(main, *RAW_BUTTON)
    raw = x.window("Raw Graph", 5)
    x.click(raw, *TEST_BUTTON)
    return raw


def closed(x, seconds=3):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not x.visible_window("Raw Graph"):
            return True
        time.sleep(0.05)
    return False


def main():
    x = XSession(sys.argv[1])
    try:
        x.start()
        main_window = x.window(MAIN_TITLE)
        time.sleep(1)
        # Another program holds the controller: Test TP waits for it.
        holder = os.open(x.lock_file(), os.O_RDWR | os.O_CREAT, 0o666)
        fcntl.flock(holder, fcntl.LOCK_EX)

        for run in range(5):
            raw = open_raw(x, main_window)
            x.xdotool("windowfocus", "--sync", raw)
            x.xdotool("key", "Escape")
            if not closed(x):
                fail("run %d: a fresh Escape through XTEST did not close Raw Graph" % run)

        for run in range(3):
            raw = open_raw(x, main_window)
            x.xdotool("windowfocus", "--sync", main_window)
            # Posted with XSendEvent, as to a window without the focus: no
            # time stamp on either key.
            x.xdotool("keyup", "--window", raw, "Escape")
            x.xdotool("key", "--window", raw, "Escape")
            if not closed(x):
                fail("run %d: an Escape posted without a time stamp did not close Raw Graph" % run)

        # Held down in a view: it closes, the repeats reach the main window
        # and a view opened meanwhile, and close neither.
        raw = open_raw(x, main_window)
        x.xdotool("windowfocus", "--sync", raw)
        x.xdotool("keydown", "Escape")
        if not closed(x):
            fail("Escape going down did not close Raw Graph")
        time.sleep(1.2)
        if not x.running() or not x.visible_window(MAIN_TITLE):
            x.xdotool("keyup", "Escape")
            fail("a held Escape's repeats closed the main window")
        x.click(main_window, *RAW_BUTTON)
        raw = x.window("Raw Graph", 5)
        x.xdotool("windowfocus", "--sync", raw)
        time.sleep(1.2)
        still_open = bool(x.visible_window("Raw Graph"))
        x.xdotool("keyup", "Escape")
        if not still_open:
            fail("a view opened while Escape was held closed by itself")
        x.xdotool("key", "Escape")
        if not closed(x):
            fail("the first Escape after the held one was released did not close Raw Graph")
        if not x.running():
            fail("the program ended")
        fcntl.flock(holder, fcntl.LOCK_UN)
        os.close(holder)
        print("ok")
        return 0
    finally:
        x.close()


if __name__ == "__main__":
    sys.exit(main())
