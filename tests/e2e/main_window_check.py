#!/usr/bin/python3
"""The main window as a screen reader finds it after start, its popup menu, and Quit.

Usage: main_window_check.py PROGRAM [WORKDIR]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import CheckFailed, expect, plain

TITLE = "Scourly version 1.0"

# (description, role, caption, checked)
CONTROLS = [
    ("StartButton", "PUSH_BUTTON", "Start Searching", False),
    ("Button1", "PUSH_BUTTON", "Reset", False),
    ("Button2", "PUSH_BUTTON", "Status", False),
    ("ExitButton", "PUSH_BUTTON", "Quit", False),
    ("RadioButton1", "RADIO_BUTTON", "Find and prompt", True),
    ("RadioButton2", "RADIO_BUTTON", "Find non-stop", False),
    ("CheckBox1", "CHECK_BOX", "Show files when searching", False),
]

# (description, text shown)
TEXTS = [
    ("ComboBox1", "chklist.ms"),
    ("Edit1", ""),
    ("Edit2", ""),
    ("Edit3", ""),
    ("StatusBar1", "Right MouseKey = QuickMenu"),
]

# (caption, enabled); no item has a check mark at start
POPUP = [
    ("Start searching", True),
    ("Cancel Search", False),
    ("Continue search", False),
    ("Find and promt", False),
    ("Find non-stop", True),
    ("Show files when searching", True),
    ("Search status", True),
    ("Reset", True),
    ("About / Help", True),
    ("Quit", True),
]


def check(s):
    window = s.window(TITLE)

    for description, role, caption, checked in CONTROLS:
        control = s.control(description, window)
        expect(s.role_of(control) == harness.role(role),
               f"{description} is a {control.getRoleName()}, expected {role.lower()}")
        expect(plain(control.name) == caption,
               f'{description} is called "{control.name}", expected "{caption}"')
        expect(s.is_enabled(control), f"{description} is disabled")
        expect(s.is_checked(control) == checked,
               f"{description} is {'' if s.is_checked(control) else 'not '}checked")

    for description, text in TEXTS:
        s.wait_text(description, text)

    menu = s.open_popup(window)
    items = s.menu_items(menu)
    expected = [(caption, enabled, False) for caption, enabled in POPUP]
    if items != expected:
        length = max(len(items), len(expected))
        got = items + [None] * (length - len(items))
        pairs = zip(got, expected + [None] * (length - len(expected)))
        lines = [f"  {'ok ' if got == want else 'BAD'} got {got}, expected {want}"
                 for got, want in pairs]
        raise CheckFailed("popup menu items (caption, enabled, checked):\n" + "\n".join(lines))
    s.close_popup()

    s.press("ExitButton")
    dialog = s.wait_dialog("Confirm")
    expect("Quit Scourly?" in dialog.texts, f"the question shows {dialog.texts}")
    expect(sorted(dialog.button_names) == ["No", "Yes"],
           f"the question offers {dialog.button_names}")
    dialog.answer("&Yes")
    code = s.wait_exit()
    expect(code == 0, f"the program ended with exit code {code}")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    sys.exit(harness.run_check(check, sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else None))
