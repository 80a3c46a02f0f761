#!/usr/bin/python3
"""A desktop font of 18 points on a screen of 1024 x 768, under a window manager: at twice its
stored size the status window would be wider than the screen, so every window is scaled less,
and the main window, the status window and the about window each lie within the screen.

Usage: screen_fit_check.py PROGRAM [WORKDIR]
WORKDIR is the project folder, whose readme.txt the about window shows.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from desktop_font_check import MAIN_TITLE, run_at_font
from harness import expect, wait_for

SCREEN = (1024, 768)


def within_screen(s, what, window):
    x, y, w, h = s.extents(window)
    s.keep_view(what.replace(" ", "_"))
    # Above the window its title bar, which the window manager keeps on the screen too.
    expect(x >= 0 and y > 0 and x + w <= SCREEN[0] and y + h <= SCREEN[1],
           f"{what} is {w} x {h} at {x},{y}, beyond a screen of {SCREEN[0]} x {SCREEN[1]}")


def check(s):
    window = s.window(MAIN_TITLE)
    within_screen(s, "the main window", window)
    s.press(s.button("Status", window))
    status = s.window("Search Status")
    within_screen(s, "the status window", status)
    s.press(s.button("Cancel", status))
    wait_for(lambda: not s.is_showing(status), "the status window to hide")
    s.click(s.status_line(window))
    s.key("F1")
    about = s.window("About Scourly Version 1.0")
    within_screen(s, "the about window", about)
    s.press(s.button("Cancel", about))
    harness.quit_program(s, window)


def main():
    return run_at_font(check, 18, limit=60, window_manager=True,
                       screen=f"{SCREEN[0]}x{SCREEN[1]}x24")


if __name__ == "__main__":
    sys.exit(main())
