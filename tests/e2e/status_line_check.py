#!/usr/bin/python3
"""After each question box closes over the main window, its status line shows the menu hint
until the search writes its next path: on a tree a.tmp, B/b.tmp, B/C/{c,d}.tmp, E/e.tmp with
every answer No, the line reads at the five questions the hint, B's path, C's path, the hint and
E's path. Under a window manager, whose frames and title bars the boxes come and go with.

Usage: status_line_check.py PROGRAM [WORKDIR]  (WORKDIR is not used: the tree is its own)
"""

import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import expect

MAIN_TITLE = "Scourly version 1.0"
HINT = "Right MouseKey = QuickMenu"
RUNS = 3


def check(s):
    window = s.window(MAIN_TITLE)
    field = s.field("1. File to find", window)
    status = s.status_line(window)
    for run in range(RUNS):
        s.set_text(field, "*.tmp")
        s.wait_text(field, "*.tmp")
        s.press(s.button("Start Searching", window))
        s.wait_dialog("Scourly 1.0", message=harness.START_MESSAGE).answer("OK")
        # The path's drive letter is the folder's, after the machine's volumes.
        shapes = [re.escape(HINT), r"[a-z]:\\B\\\*\.\*", r"[a-z]:\\B\\C\\\*\.\*",
                  re.escape(HINT), r"[a-z]:\\E\\\*\.\*"]
        seen = []
        names = ("a.tmp", "B\\b.tmp", "B\\C\\c.tmp", "B\\C\\d.tmp", "E\\e.tmp")
        for name, shape in zip(names, shapes):
            box = harness.wait_for(
                lambda: (lambda d: d if d and d.caption == "Confirm" and
                         d.message.endswith(":\\" + name) else None)(s.active_dialog()),
                f"the question about {name}")
            # The status bar paints a text at most once a frame, from the event loop the box
            # runs: a path written just before the box may show a moment after it.
            try:
                harness.wait_for(lambda: re.fullmatch(shape, s.text_of(status), re.I),
                                 f"the status line at the question about {name}")
            except harness.CheckFailed:
                seen.append(s.text_of(status))
                expect(False, f"run {run + 1}: at the questions the status line read {seen}")
            # What it reads as the box is answered: nothing painted over it meanwhile.
            seen.append(s.text_of(status))
            box.answer("&No")
        expect(len(seen) == 5 and all(re.fullmatch(p, t, re.I) for p, t in zip(shapes, seen)),
               f"run {run + 1}: at the questions the status line read {seen}")
        status_window = s.window("Search Status")
        s.press(s.button("Cancel", status_window))
    harness.quit_program(s, window)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    tree = tempfile.mkdtemp(prefix="scourly-status-")
    try:
        for name in ("a.tmp", "B/b.tmp", "B/C/c.tmp", "B/C/d.tmp", "E/e.tmp"):
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
        return harness.run_check(check, sys.argv[1], tree, limit=90, window_manager=True,
                                 args=[tree])
    finally:
        shutil.rmtree(tree, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
