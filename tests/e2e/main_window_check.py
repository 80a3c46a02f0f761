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

# (role, name, description: the hint, checked)
CONTROLS = [
    ("PUSH_BUTTON", "Start Searching", "Start the search", False),
    ("PUSH_BUTTON", "Reset", "Reset entry's", False),
    ("PUSH_BUTTON", "Status", "Search results", False),
    ("PUSH_BUTTON", "Quit", "Quit Scourly", False),
    ("RADIO_BUTTON", "Find and prompt", "Prompt when found", True),
    ("RADIO_BUTTON", "Find non-stop", "Find all and don't delete", False),
    ("CHECK_BOX", "Show files when searching",
     "If checked then show files, else just show directories", False),
]

# (name: label and hint, description: the hint, label beside it, text shown)
FIELDS = [
    ("1. File to find", "File to find ", "1.", "chklist.ms"),
    ("2. file to find", "2. file to find", "2.", ""),
    ("3. file to find", "3. file to find", "3.", ""),
    ("4. file to find", "4. file to find", "4.", ""),
]

# What a screen reader must never read aloud: the program's component names.
COMPONENT_NAMES = {
    "Form1", "ComboBox1", "GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4", "Label1", "Label2",
    "Label3", "Label4", "Edit1", "Edit2", "Edit3", "DriveComboBox1", "RadioButton1",
    "RadioButton2", "StartButton", "Button1", "Button2", "ExitButton", "CheckBox1", "StatusBar1",
    "PopupMenu1",
}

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
    expect(s.role_of(window) == harness.role("FRAME"),
           f"the main window is a {window.getRoleName()}, expected a frame")

    for role, name, hint, checked in CONTROLS:
        control = s.find(role, name, window)
        expect(control.description == hint,
               f'{s.describe(control)} is described as "{control.description}", expected "{hint}"')
        expect(s.is_enabled(control), f"{s.describe(control)} is disabled")
        expect(s.is_checked(control) == checked,
               f"{s.describe(control)} is {'' if s.is_checked(control) else 'not '}checked")

    for name, hint, label, text in FIELDS:
        field = s.field(name, window)
        expect(field.description == hint,
               f'{s.describe(field)} is described as "{field.description}", expected "{hint}"')
        expect(s.labels_of(field)[:1] == [label],
               f"{s.describe(field)} is labelled by {s.labels_of(field)}, expected {label!r}")
        s.wait_text(field, text)

    drives = s.find("COMBO_BOX", "Drive", window)
    expect(drives.description == "Chose drive",
           f'the drive list is described as "{drives.description}"')
    expect([n.strip() for n in s.labels_of(drives)] == ["Drive"],
           f"the drive list is labelled by {s.labels_of(drives)}")
    expect(s.text_of(drives)[1:3] == ": ", f"the drive list shows {s.text_of(drives)!r}")

    status = s.find("LABEL", "Right MouseKey = QuickMenu", window)
    expect(status.description == "Shows the search path",
           f'the status line is described as "{status.description}"')

    for node in s.walk(window):
        try:
            spoken = {node.name, node.description}
        except Exception:
            continue
        expect(not spoken & COMPONENT_NAMES,
               f"{s.describe(node)} reads out a component name: {spoken & COMPONENT_NAMES}")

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
    for node in s.walk(menu):
        spoken = {node.name, node.description}
        expect(not spoken & COMPONENT_NAMES,
               f"{s.describe(node)} reads out a component name: {spoken & COMPONENT_NAMES}")
    s.close_popup()

    s.press(s.button("Quit", window))
    dialog = s.wait_dialog("Confirm")
    expect("Quit Scourly?" in dialog.texts, f"the question shows {dialog.texts}")
    expect(sorted(dialog.button_names) == ["No", "Yes"],
           f"the question offers {dialog.button_names}")
    dialog.answer("&Yes")
    harness.expect_clean_exit(s)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    sys.exit(harness.run_check(check, sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else None))
