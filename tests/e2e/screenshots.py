#!/usr/bin/python3
"""Screenshots of the real program's windows, its popup menu and its boxes, to look at by eye.

Not a check: it asserts only what it needs to reach each view, and a developer runs it by hand
when a layout changes. It runs the program in the project folder (whose readme.txt the about
window shows) on a fixture drive of its own, the same way search_status_check does (as root,
in a mount namespace of its own), and answers every box so that nothing is deleted.

Usage: screenshots.py PROGRAM OUTPUT_FOLDER
Writes OUTPUT_FOLDER/NN_name.png, one per view, and prints each path.
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import expect, wait_for
from search_status_check import (MAIN_TITLE, START_MESSAGE, STATUS_TITLE, Drive,
                                 enter_own_mounts, line, select_drive)

ABOUT_TITLE = "About Scourly Version 1.0"
PROJECT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETTLE_TRIES = 20
SETTLE_PAUSE = 0.15

# Names too long for one line of a box, with no space to break them at; the second is as long
# as a file name may be, wider than the screen.
LONG_NAME = "a_folder_with_a_rather_long_name/" + "x" * 90 + ".tmp"
LONGEST_NAME = "f/" + "y" * 251 + ".tmp"
FIXTURE = ["plain.tmp", "ro.tmp", "CONFIG.SYS", LONG_NAME, LONGEST_NAME, "other.txt"]


class Shots:
    """Screenshots numbered in the order taken, each once the view has stopped changing."""

    def __init__(self, session, folder):
        self.session = session
        self.folder = os.path.abspath(folder)
        self.count = 0
        self.paths = []
        os.makedirs(self.folder, exist_ok=True)

    def take(self, name, target):
        self.settle(target)
        self.count += 1
        path = os.path.join(self.folder, f"{self.count:02d}_{name}.png")
        self.session.screenshot(path, target)
        self.paths.append(path)
        x, y, w, h = self.session.extents(target)
        print(f"{path}: {w}x{h} at {x},{y}{self.off_screen(x, y, w, h)}", flush=True)

    def off_screen(self, x, y, w, h):
        """A note when part of the view lies beyond the screen, which no screenshot shows."""
        width, height = (int(n) for n in self.session.screen.split("x")[:2])
        if x >= 0 and y >= 0 and x + w <= width and y + h <= height:
            return ""
        return f" -- PARTLY OFF THE {width}x{height} SCREEN"

    def settle(self, target):
        """Waits, a bounded number of times, until two grabs in a row are the same."""
        previous = None
        with tempfile.TemporaryDirectory(prefix="scourly-shot-") as tmp:
            grab = os.path.join(tmp, "grab.ppm")  # no time stamps in it, unlike a PNG
            for _ in range(SETTLE_TRIES):
                harness.pump()
                self.session.screenshot(grab, target)
                with open(grab, "rb") as f:
                    current = f.read()
                if current == previous:
                    return
                previous = current
                time.sleep(SETTLE_PAUSE)


def gone(s, accessible):
    try:
        return not s.is_showing(accessible)
    except Exception:  # the box has been destroyed
        return True


def answer(s, box, caption):
    box.answer(caption)
    wait_for(lambda: gone(s, box.accessible), f'"{box.message}" to close')


def box_saying(s, message, buttons):
    box = s.wait_dialog(message=message)
    shown = box.buttons_left_to_right()
    expect(shown == buttons, f'"{message}" offers {shown}, expected {buttons}')
    return box


def start_run(s, shots=None):
    s.press(s.button("Start Searching", s.window(MAIN_TITLE)))
    box = box_saying(s, START_MESSAGE, ["OK"])
    if shots:
        shots.take("start_message", box.accessible)
    answer(s, box, "OK")


def prompt_run(s, shots, letter, drive):
    """Answers each found-file box; Yes only where a second question follows, answered No."""
    found = ["Yes", "No", "Cancel", "All"]
    # name: (view name, answer to "Delete: X:\NAME", second question or None)
    plan = {
        "plain.tmp": ("question_found", "&No", None),
        LONG_NAME: ("question_found_long_name", "&No", None),
        LONGEST_NAME: ("question_found_longest_name", "&No", None),
        "ro.tmp": (None, "&Yes", (f"{line(letter, 'ro.tmp')} is ReadOnly, delete anyway?",
                                  "question_read_only")),
        "CONFIG.SYS": (None, "&Yes", (
            f"Are you sure you wan't to delete: {line(letter, 'CONFIG.SYS')}",
            "question_protected_name")),
    }
    by_message = {"Delete: " + line(letter, name): name for name in plan}
    start_run(s, shots)
    left = set(plan)

    def next_question():
        d = s.active_dialog()
        return d if d and by_message.get(d.message) in left else None

    while left:
        # The walk's order is the file system's, so the boxes are told apart by their text.
        box = wait_for(next_question, f"a question about one of {sorted(left)}")
        name = by_message[box.message]
        shown = box.buttons_left_to_right()
        expect(shown == found, f'"{box.message}" offers {shown}, expected {found}')
        view, reply, second = plan[name]
        if view:
            shots.take(view, box.accessible)
        answer(s, box, reply)
        if second:
            message, second_view = second
            follow = box_saying(s, message, ["Yes", "No"])
            shots.take(second_view, follow.accessible)
            answer(s, follow, "&No")
        left.discard(name)
    status = s.window(STATUS_TITLE)
    expected = len(plan) + 1
    wait_for(lambda: len(s.list_items(s.find("LIST", None, status))) == expected,
             f"{expected} lines in the search list")
    s.wait_no_dialog()
    kept = drive.existing(list(plan))
    expect(kept == list(plan), f"the run deleted files: only {kept} are left")
    return status


def take_all(s, drive, folder):
    shots = Shots(s, folder)
    window = s.window(MAIN_TITLE)
    s.wait_text(s.status_line(window), "Right MouseKey = QuickMenu")
    shots.take("main_window", window)

    # Without a window manager the keyboard goes where the pointer is: the status line takes
    # a left click without doing anything.
    s.click(s.status_line(window))
    s.key("F1")
    about = s.window(ABOUT_TITLE)
    wait_for(lambda: s.text_of(s.find("TEXT", "Read this", about)), "the readme in the about window")
    shots.take("about_window", about)
    s.press(s.button("Cancel", about))
    wait_for(lambda: not s.is_showing(about), "the about window to hide")

    menu = s.open_popup(s.status_line(window))
    shots.take("popup_menu", menu)
    s.choose(menu, "About / Help")
    about = s.window(ABOUT_TITLE)
    wait_for(lambda: s.text_of(s.find("TEXT", "Read this", about)), "the readme in the about window")
    s.press(s.button("Cancel", about))
    wait_for(lambda: not s.is_showing(about), "the about window to hide")

    drive.make(*FIXTURE)
    os.chmod(drive.path("ro.tmp"), 0o444)
    letter = select_drive(s, window, drive.root,
                          dropped=lambda drives: shots.take("drive_list", drives))
    s.set_text(s.field("1. File to find", window), "*.tmp")
    s.set_text(s.field("3. file to find", window), "CONFIG.SYS")
    s.set_text(s.field("2. file to find", window), "*.old")
    s.set_text(s.field("4. file to find", window), "file_id.diz")
    s.wait_text(s.field("4. file to find", window), "file_id.diz")
    shots.take("main_window_filled", window)

    status = prompt_run(s, shots, letter, drive)
    shots.take("status_window", status)

    items = s.list_items(s.find("LIST", None, status))
    plain_line = line(letter, "plain.tmp")
    item = next((i for i in items if i.name == plain_line), None)
    expect(item is not None, f"no line {plain_line} in {[i.name for i in items]}")
    s.double_click(item)
    box = box_saying(s, f"Delete: {plain_line} Now?", ["Yes", "No"])
    shots.take("question_delete_now", box.accessible)
    answer(s, box, "&No")

    s.press(s.button("Clear", status))
    box = box_saying(s, "Clear search results?", ["Yes", "No"])
    shots.take("question_clear", box.accessible)
    answer(s, box, "&No")

    s.press(s.button("Cancel", status))
    wait_for(lambda: not s.is_showing(status), "the status window to hide")

    s.press(s.button("Quit", window))
    box = box_saying(s, "Quit Scourly?", ["Yes", "No"])
    shots.take("question_quit", box.accessible)
    box.answer("&Yes")
    code = s.wait_exit()
    expect(code == 0, f"the program ended with exit code {code}")
    kept = drive.existing(FIXTURE)
    expect(kept == FIXTURE, f"files were deleted: only {kept} are left")
    print(f"{len(shots.paths)} screenshots in {shots.folder}", flush=True)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    folder = os.path.abspath(sys.argv[2])
    enter_own_mounts()
    drive = Drive()
    try:
        return harness.run_check(lambda s: take_all(s, drive, folder), sys.argv[1], PROJECT,
                                 limit=180)
    finally:
        drive.close()


if __name__ == "__main__":
    sys.exit(main())
