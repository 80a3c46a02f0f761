#!/usr/bin/python3
"""The program prints nothing on the terminal in a user's session, X11 or Wayland with XWayland,
through the main window, the about window (F1) with its open dialog, a search run on a folder
given on the command line, the status window and Quit.

Usage: quiet_check.py PROGRAM [WORKDIR]  (WORKDIR is not used: it runs in a folder of its own)
Each session runs in a process of its own (pyatspi keeps the bus of its first session).
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import expect, wait_for

MAIN_TITLE = "Scourly version 1.0"
ABOUT_TITLE = "About Scourly Version 1.0"
STATUS_TITLE = "Search Status"

# What the desktop's session sets; the platform is the program's own choice. GNOME and Xfce
# make Qt load its GTK platform theme.
SESSIONS = {
    "x11": {"XDG_SESSION_TYPE": "x11", "QT_QPA_PLATFORM": None},
    "gnome-x11": {"XDG_SESSION_TYPE": "x11", "XDG_CURRENT_DESKTOP": "GNOME",
                  "QT_QPA_PLATFORM": None},
    "xfce-x11": {"XDG_SESSION_TYPE": "x11", "XDG_CURRENT_DESKTOP": "XFCE",
                 "QT_QPA_PLATFORM": None},
    "kde-wayland": {"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "KDE",
                    "WAYLAND_DISPLAY": "wayland-0", "QT_QPA_PLATFORM": None},
    "sway-wayland": {"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "sway",
                     "WAYLAND_DISPLAY": "wayland-1", "QT_QPA_PLATFORM": None},
}


def check(s):
    window = s.window(MAIN_TITLE)
    s.click(s.status_line(window))
    # No readme where it runs, none installed beside a build: the open dialog comes up.
    s.key("F1")
    s.wait_dialog("Open README.TXT").answer("Cancel")
    about = s.window(ABOUT_TITLE)
    s.press(s.button("Cancel", about))
    wait_for(lambda: not s.is_showing(about), "the about window to hide")

    harness.start_non_stop(s, window, "*.tmp")
    status = s.window(STATUS_TITLE)
    wait_for(lambda: len(s.list_items(s.find("LIST", None, status))) == 2, "the found file")
    s.press(s.button("Cancel", status))
    wait_for(lambda: not s.is_showing(status), "the status window to hide")
    harness.quit_program(s, window)
    printed = harness.printed(s)
    expect(printed == "", f"the program printed:\n{printed}")
    # Nor does it leave settings behind, the toolkit's open dialog included. (The GTK theme's
    # library makes its own folder there, empty.)
    written = sorted(os.path.relpath(os.path.join(folder, name), s.config)
                     for folder, _, names in os.walk(s.config) for name in names)
    expect(written == [], f"the program wrote settings: {written}")


def main():
    if len(sys.argv) == 4 and sys.argv[3] in SESSIONS:
        return harness.run_check(check, sys.argv[1], sys.argv[2], limit=30,
                                 args=[os.path.join(sys.argv[2], "project")],
                                 program_env=SESSIONS[sys.argv[3]])
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    workdir = tempfile.mkdtemp(prefix="scourly-quiet-")
    os.makedirs(os.path.join(workdir, "project"))
    open(os.path.join(workdir, "project", "old.tmp"), "w").close()
    try:
        return run_sessions(sys.argv[1], workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def run_sessions(program, workdir):
    failed = 0
    for session in SESSIONS:
        try:
            done = subprocess.run([sys.executable, os.path.abspath(__file__), program, workdir,
                                   session], capture_output=True, timeout=35)
            output = (done.stdout + done.stderr).decode(errors="replace").strip()
            code = done.returncode
        except subprocess.TimeoutExpired:
            output, code = "FAIL: the session took longer than 35 s", 1
        print(f"{session}: {output}", flush=True)
        failed += code != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
