#!/usr/bin/python3
"""The windows under a window manager, from the keyboard alone: each window starts at its first
tab stop, Enter presses the focused button, every showing of a window puts it in the same place,
and Shift+F10 and the menu key open the popup menu. Then Quit, answered by its access letter.

Usage: desktop_check.py PROGRAM [WORKDIR]
With SCOURLY_E2E_SCREENSHOTS set to a folder it leaves its views of the framed windows there.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import expect, wait_for

MAIN_TITLE = "Scourly version 1.0"
STATUS_TITLE = "Search Status"
ABOUT_TITLE = "About Scourly Version 1.0"


def focused(s, control):
    return s.state(control, harness._pyatspi.STATE_FOCUSED)


def wait_focused(s, control, what):
    wait_for(lambda: focused(s, control), f"the focus on {what}")


def wait_hidden(s, window, what):
    wait_for(lambda: not s.is_showing(window), f"the {what} to hide")


def expect_in_place_and_close(s, title, first, what):
    """The window shown again stands where it stood the first time; Cancel hides it."""
    window = s.window(title)
    wait_for(lambda: s.extents(window) == first,
             f"the {what} where it was the first time, {first}; it is at "
             f"{s.extents(window)}", timeout=3)
    s.press(s.button("Cancel", window))
    wait_hidden(s, window, what)


def check(s):
    window = s.window(MAIN_TITLE)
    wait_focused(s, s.field("1. File to find", window), "the first pattern field")
    s.keep_view("desktop_main_window")

    # The status window, twice: the first time its focus is on Cancel, which Enter presses.
    s.press(s.button("Status", window))
    status = s.window(STATUS_TITLE)
    cancel = s.button("Cancel", status)
    wait_focused(s, cancel, "the status window's Cancel")
    first = s.extents(status)
    s.keep_view("desktop_status_window")
    s.key("Return")
    wait_hidden(s, status, "status window")
    s.press(s.button("Status", window))
    expect_in_place_and_close(s, STATUS_TITLE, first, "status window")

    # The about window, twice: its focus starts in the text.
    s.key("F1")
    about = s.window(ABOUT_TITLE)
    wait_focused(s, s.find("TEXT", "Read this", about), "the about window's text")
    first = s.extents(about)
    s.press(s.button("Cancel", about))
    wait_hidden(s, about, "about window")
    wait_for(lambda: s.find_first("PUSH_BUTTON", "Status", window) and
             s.state(window, harness._pyatspi.STATE_ACTIVE), "the main window to be active")
    s.key("F1")
    expect_in_place_and_close(s, ABOUT_TITLE, first, "about window")

    # The popup menu from the keyboard.
    wait_for(lambda: s.state(window, harness._pyatspi.STATE_ACTIVE), "the main window active")
    for keys in ("shift+F10", "Menu"):
        s.key(keys)
        menu = wait_for(s.popup_menu, f"the popup menu after {keys}")
        expect(s.menu_items(menu)[0][0] == "Start searching",
               f"the menu offers {s.menu_items(menu)}")
        s.close_popup()

    # Quit, from the keyboard: the question takes its access letter.
    quit_button = s.button("Quit", window)
    s.press(quit_button)
    box = s.wait_dialog("Confirm", message="Quit Scourly?")
    s.keep_view("desktop_question", box.accessible)
    s.key("y")
    harness.expect_clean_exit(s)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    sys.exit(harness.run_check(check, sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else None,
                               window_manager=True))
