#!/usr/bin/python3
"""The about window: F1 and the popup item show it with readme.txt of the working directory,
Cancel hides it and it keeps its text. Then Quit, answered Yes.

The program runs in WORKDIR (the project folder under ctest), whose readme.txt it must show;
or, given README, it must show that file (a WORKDIR without a readme: the installed one).

Usage: about_window_check.py PROGRAM [WORKDIR [README]]
With SCOURLY_E2E_SCREENSHOTS set to a folder it leaves its view of the window there.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import CheckFailed, expect, wait_for

MAIN_TITLE = "Scourly version 1.0"
ABOUT_TITLE = "About Scourly Version 1.0"


def shown_lines(data):
    """The lines of a file as the text box shows them: any of CR LF, CR, LF ends a line, and a
    control character shows as its picture."""
    text = data.decode("utf-8", errors="replace")
    text = re.sub(r"[\x00-\x09\x0b\x0c\x0e-\x1f]", lambda m: chr(0x2400 + ord(m.group())), text)
    text = text.replace("\x7f", "\u2421")
    lines = re.split(r"\r\n|\r|\n", text)
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def wait_memo(s, about, lines):
    memo = s.find("TEXT", "Read this", about)
    seen = []

    def matches():
        seen[:] = [s.text_of(memo)]
        return seen[0] == "\n".join(lines)

    try:
        wait_for(matches, "the readme in the text box")
    except CheckFailed:
        text = seen[0] if seen else ""
        first = text.split("\n", 1)[0]
        if first != lines[0]:
            raise CheckFailed(f"the text box begins {first!r}, expected {lines[0]!r}") from None
        raise CheckFailed(f"the text box shows {len(text.splitlines())} lines beginning with "
                          f"the readme's first line, the readme has {len(lines)}") from None


def wait_hidden(s, about):
    wait_for(lambda: not s.is_showing(about), "the about window to hide")


def check(s, readme):
    with open(readme, "rb") as f:
        lines = shown_lines(f.read())
    expect(lines and lines[0], f"{readme} has no first line to look for")

    window = s.window(MAIN_TITLE)
    # Without a window manager the keyboard goes where the pointer is: the status line takes
    # a left click without doing anything.
    s.click(s.status_line(window))
    s.key("F1")
    about = s.window(ABOUT_TITLE)
    expect(s.active_dialog() is None, f"a box came up with the about window: {s.active_dialog()}")
    s.find("LABEL", "Scourly Version 1.0", about)
    wait_memo(s, about, lines)
    s.keep_view("about_window", about)

    s.press(s.button("Cancel", about))
    wait_hidden(s, about)

    # Shown again by the popup item, with the same text.
    menu = s.open_popup(s.status_line(window))
    s.choose(menu, "About / Help")
    about = s.window(ABOUT_TITLE)
    wait_memo(s, about, lines)
    s.press(s.button("Cancel", about))
    wait_hidden(s, about)

    harness.quit_program(s, window)


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__.strip())
    workdir = os.path.abspath(sys.argv[2] if len(sys.argv) >= 3 else os.getcwd())
    readme = sys.argv[3] if len(sys.argv) == 4 else os.path.join(workdir, "readme.txt")
    if not os.path.isfile(readme):
        print(f"FAIL about_window_check: no {readme}", flush=True)
        return 1
    return harness.run_check(lambda s: check(s, readme), sys.argv[1], workdir)


if __name__ == "__main__":
    sys.exit(main())
