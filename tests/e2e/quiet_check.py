#!/usr/bin/python3
"""The program prints nothing on the terminal in a user's session, X11 or Wayland with XWayland,
through the main window, the about window (F1), the status window and Quit.

Usage: quiet_check.py PROGRAM [WORKDIR]
Each session runs in a process of its own (pyatspi keeps the bus of its first session).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import expect, wait_for

MAIN_TITLE = "Scourly version 1.0"
ABOUT_TITLE = "About Scourly Version 1.0"
STATUS_TITLE = "Search Status"

# What the desktop's session sets; the platform is the program's own choice.
# (Desktops whose names make Qt load its GTK platform theme are left out: with it, the
# accessibility bus of these checks does not find the program's windows.)
SESSIONS = {
    "x11": {"XDG_SESSION_TYPE": "x11", "QT_QPA_PLATFORM": None},
    "kde-wayland": {"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "KDE",
                    "WAYLAND_DISPLAY": "wayland-0", "QT_QPA_PLATFORM": None},
    "sway-wayland": {"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "sway",
                     "WAYLAND_DISPLAY": "wayland-1", "QT_QPA_PLATFORM": None},
}


def check(s):
    window = s.window(MAIN_TITLE)
    s.click(s.status_line(window))
    s.key("F1")
    about = s.window(ABOUT_TITLE)
    s.press(s.button("Cancel", about))
    wait_for(lambda: not s.is_showing(about), "the about window to hide")
    s.press(s.button("Status", window))
    status = s.window(STATUS_TITLE)
    s.press(s.button("Cancel", status))
    wait_for(lambda: not s.is_showing(status), "the status window to hide")
    s.press(s.button("Quit", window))
    s.wait_dialog("Confirm", message="Quit Scourly?").answer("&Yes")
    code = s.wait_exit()
    expect(code == 0, f"the program ended with exit code {code}")
    with open(s.log_path, "rb") as f:
        printed = f.read().decode(errors="replace")
    expect(printed == "", f"the program printed:\n{printed}")


def main():
    if len(sys.argv) == 4 and sys.argv[3] in SESSIONS:
        return harness.run_check(check, sys.argv[1], sys.argv[2], limit=30,
                                 program_env=SESSIONS[sys.argv[3]])
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    workdir = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else os.getcwd())
    failed = 0
    for session in SESSIONS:
        try:
            done = subprocess.run([sys.executable, os.path.abspath(__file__), sys.argv[1],
                                   workdir, session], capture_output=True, timeout=35)
            output = (done.stdout + done.stderr).decode(errors="replace").strip()
            code = done.returncode
        except subprocess.TimeoutExpired:
            output, code = "FAIL: the session took longer than 35 s", 1
        print(f"{session}: {output}", flush=True)
        failed += code != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
