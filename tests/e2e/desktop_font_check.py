#!/usr/bin/python3
"""A desktop font of 18 points, twice Qt's default of 9, as a GNOME session's settings give it
to Qt's GTK platform theme: on a screen that holds every window at that size, the main window
and its controls are twice their stored size.

Usage: desktop_font_check.py PROGRAM [WORKDIR]
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import expect

MAIN_TITLE = "Scourly version 1.0"


def check(s):
    window = s.window(MAIN_TITLE)
    cases = [
        # what, accessible, stored size
        ("the main window", window, (387, 275)),
        ("Start Searching", s.button("Start Searching", window), (113, 25)),
        ("Quit", s.button("Quit", window), (65, 25)),
    ]
    for what, target, (width, height) in cases:
        _, _, w, h = s.extents(target)
        expect((w, h) == (2 * width, 2 * height),
               f"{what} is {w} x {h}, not twice {width} x {height}")
    harness.quit_program(s, window)


def run_at_font(check, points, **kwargs):
    """Runs check as run_check does, with a GNOME session's desktop font of that many points."""
    if len(sys.argv) not in (2, 3):
        sys.exit(sys.modules["__main__"].__doc__.strip())
    config = tempfile.mkdtemp(prefix="scourly-font-")
    try:
        os.mkdir(os.path.join(config, "gtk-3.0"))
        with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as f:
            f.write(f"[Settings]\ngtk-font-name = Sans {points}\n")
        return harness.run_check(check, sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else None,
                                 program_env={"XDG_CURRENT_DESKTOP": "GNOME",
                                              "XDG_CONFIG_HOME": config}, **kwargs)
    finally:
        shutil.rmtree(config, ignore_errors=True)


def main():
    return run_at_font(check, 18, limit=40, screen="1600x1200x24")


if __name__ == "__main__":
    sys.exit(main())
