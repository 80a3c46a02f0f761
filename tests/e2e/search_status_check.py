#!/usr/bin/python3
"""Whole runs on a drive of their own, and what the status window then does with the results.

A non-stop run lists what matches and deletes nothing; a prompt-mode run answered Yes, No and
All deletes exactly the files answered Yes and All; a double-click on a listed line deletes
that file; Clear empties the list. Then Quit, answered Yes.

The fixture drive: the program makes its drive table from the mounted volumes, so the check
gives it a volume of its own. As root it runs itself again under `unshare --mount
--propagation private` and mounts a small tmpfs on a fresh temporary directory: the mount
exists only for this process and what it starts (X server, buses, the program), the machine's
own mounts are untouched, and the mount goes away with the process even when it is killed.
The fixture files are made and looked at from here, in the same namespace. Without root (or
where the kernel refuses a mount namespace) the check says why and exits with 77, which ctest
reports as skipped.

Usage: search_status_check.py PROGRAM [WORKDIR]  (WORKDIR is not used: it runs on its drive)
With SCOURLY_E2E_SCREENSHOTS set to a folder it leaves its views of the boxes there.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import START_MESSAGE, expect, expect_lines, quit_program, wait_for

SKIP = 77
NAMESPACE_MARK = "SCOURLY_E2E_OWN_MOUNTS"
MAIN_TITLE = "Scourly version 1.0"
STATUS_TITLE = "Search Status"
HEADER = "Search {}. [ *.TMP, , ,  ]"
KIB = 1024


def skip(reason):
    print(f"SKIP {os.path.splitext(os.path.basename(sys.argv[0]))[0]}: {reason}", flush=True)
    sys.exit(SKIP)


def enter_own_mounts():
    """Runs this script again in a mount namespace of its own; returns there."""
    if os.environ.get(NAMESPACE_MARK) == str(os.getpid()):
        return
    if os.geteuid() != 0:
        skip("needs root to mount a tmpfs as its fixture drive")
    env = dict(os.environ)
    env[NAMESPACE_MARK] = str(os.getpid())  # unshare without --fork keeps our pid
    argv = ["unshare", "--mount", "--propagation", "private",
            sys.executable, os.path.abspath(sys.argv[0]), *sys.argv[1:]]
    problem = harness.private_mounts_problem()
    if problem:
        skip(problem)
    os.execvpe("unshare", argv, env)


class Drive:
    """A tmpfs of its own, mounted on a fresh directory."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="scourly-drive-")
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m,mode=0755", "tmpfs",
                                 self.root], capture_output=True)
        if result.returncode != 0:
            os.rmdir(self.root)
            skip(f"cannot mount a tmpfs: {result.stderr.decode().strip()}")

    def close(self):
        subprocess.run(["umount", self.root], capture_output=True)
        try:
            os.rmdir(self.root)
        except OSError:
            pass

    def path(self, name):
        return os.path.join(self.root, *name.split("/"))

    def make(self, *names, size=8 * KIB):
        for name in names:
            os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
            with open(self.path(name), "wb") as f:
                f.write(b"x" * size)

    def remove(self, *names):
        for name in names:
            os.remove(self.path(name))

    def existing(self, names):
        return [name for name in names if os.path.lexists(self.path(name))]

    def free_kb(self):
        """Free kilobytes as df shows them, which is what the program reports."""
        st = os.statvfs(self.root)
        return st.f_bavail * st.f_frsize // KIB


def line(letter, name):
    return f"{letter}:\\" + name.replace("/", "\\")


def deleted(letter, name):
    return "(Deletet) " + line(letter, name)


class Views:
    """Named screenshots, numbered in the order taken."""

    def __init__(self, session):
        self.session = session
        self.count = 0

    def keep(self, name, target):
        self.count += 1
        self.session.keep_view(f"search_status_{self.count:02d}_{name}", target)


def select_drive(s, window, root, dropped=None):
    """Picks the drive whose mount point is root in the drive list, as a user does.

    dropped, when given, is called with the dropped-down list before the pick."""
    combo = s.find("COMBO_BOX", "Drive", window)
    items = [i for i in s.list_items(combo)
             if i.name[1:3] == ": " and (i.name[3:] == root or i.name[3:].startswith(root + " ["))]
    expect(len(items) == 1, f"the drive list shows {[i.name for i in s.list_items(combo)]}, "
                            f"expected one item for {root}")
    item, letter = items[0], items[0].name[0]
    hidden_at = s.extents(item)
    s.click(combo)
    # The item gets its place on the screen when the list drops down.
    wait_for(lambda: s.extents(item) != hidden_at and s.extents(item)[2] > 0,
             "the drive list to drop down")
    if dropped:
        dropped(item.parent)
    s.click(item)
    s.wait_text(combo, item.name)
    return letter.upper()


def start_run(s, views, caption, shot=False):
    s.press(s.button("Start Searching", s.window(MAIN_TITLE)))
    box = s.wait_dialog(caption, message=START_MESSAGE)
    expect(box.button_names == ["OK"], f"the start message offers {box.button_names}")
    if shot:
        views.keep("start_message", box.accessible)
    box.answer("OK")


def answer_question(s, views, message, answer, buttons, shot_name=None):
    box = s.wait_dialog("Confirm", message=message)
    shown = box.buttons_left_to_right()
    expect(shown == buttons, f'"{message}" offers {shown}, expected {buttons}')
    if shot_name:
        views.keep(shot_name, box.accessible)
    box.answer(answer)


def expect_figures(s, status, found, deleted_count, before, after):
    """The five figures: found, deleted, free before and after, space released."""
    figures = [("Found:", found), ("Deletet:", deleted_count), ("DiskSize before:", before),
               ("DiskSize after...:", after), ("Total change....:", max(0, after - before))]
    for label, value in figures:
        s.wait_text(s.labelled(label, status), str(value))


def check(s, drive):
    views = Views(s)
    window = s.window(MAIN_TITLE)
    letter = select_drive(s, window, drive.root)
    s.set_text(s.field("1. File to find", window), "*.tmp")
    s.wait_text(s.field("1. File to find", window), "*.tmp")

    # A non-stop run lists the matches at every depth and deletes nothing.
    first = ["a.tmp", "b.txt", "D/c.tmp", "D/E/d.tmp"]
    drive.make(*first)
    s.do_action(s.find("RADIO_BUTTON", "Find non-stop", window), "Toggle")
    wait_for(lambda: s.is_checked(s.find("RADIO_BUTTON", "Find non-stop", window)) and
             not s.is_checked(s.find("RADIO_BUTTON", "Find and prompt", window)), "Find non-stop to be checked")
    free = drive.free_kb()
    start_run(s, views, "Scourly 1.0", shot=True)
    status = s.window(STATUS_TITLE)
    lines = [HEADER.format(1), line(letter, "a.tmp"), line(letter, "D/c.tmp"),
             line(letter, "D/E/d.tmp")]
    expect_lines(s, status, lines)
    expect_figures(s, status, 3, 0, free, free)
    expect(drive.existing(first) == first, f"after a non-stop run only {drive.existing(first)} "
                                           f"of {first} are left")
    expect(s.is_enabled(s.button("Clear", status)), "Clear is disabled after a run")

    # Enter on a selected line does what a double-click does: the header line is shown.
    x, y, w, h = s.extents(s.list_items(s.find("LIST", None, status))[0])
    s.click_at(x + min(w // 2, 20), y + h // 2)  # a line may be wider than its list
    s.key("Return")
    s.wait_dialog("Scourly (Done)", message=HEADER.format(1)).answer("OK")
    s.wait_no_dialog()

    # Prompt mode: Yes and All delete, No keeps, and after All nothing more is asked.
    drive.remove(*first)
    second = ["1.tmp", "2.tmp", "3.tmp", "4.tmp"]
    drive.make(*second)
    s.do_action(s.find("RADIO_BUTTON", "Find and prompt", window), "Toggle")
    wait_for(lambda: s.is_checked(s.find("RADIO_BUTTON", "Find and prompt", window)) and
             not s.is_checked(s.find("RADIO_BUTTON", "Find non-stop", window)), "Find and prompt to be checked")
    before = drive.free_kb()
    start_run(s, views, "Scourly (Done)")
    question = ["Yes", "No", "Cancel", "All"]
    for name, answer in (("1.tmp", "&Yes"), ("2.tmp", "&No"), ("3.tmp", "&All")):
        answer_question(s, views, "Delete: " + line(letter, name), answer, question,
                        shot_name="found_" + name.replace(".", "_"))
    lines += [HEADER.format(2), deleted(letter, "1.tmp"), line(letter, "2.tmp"),
              deleted(letter, "3.tmp"), deleted(letter, "4.tmp")]
    expect_lines(s, status, lines)
    s.wait_no_dialog()
    expect(drive.existing(second) == ["2.tmp"],
           f"after Yes, No, All, All the drive holds {drive.existing(second)}, expected 2.tmp")
    after = drive.free_kb()
    expect(after > before, f"the deletions released no space ({before} KB free, then {after})")
    expect_figures(s, status, 4, 3, before, after)
    views.keep("status_after_prompt_run", status)

    # A double-click on a listed file deletes it and marks its line in place.
    drive.remove("2.tmp")
    drive.make("keep.tmp", size=64 * KIB)
    s.do_action(s.find("RADIO_BUTTON", "Find non-stop", window), "Toggle")
    wait_for(lambda: s.is_checked(s.find("RADIO_BUTTON", "Find non-stop", window)), "Find non-stop")
    before = drive.free_kb()
    start_run(s, views, "Scourly (Done)")
    lines += [HEADER.format(3), line(letter, "keep.tmp")]
    expect_lines(s, status, lines)
    expect_figures(s, status, 1, 0, before, before)
    item = s.list_items(s.find("LIST", None, status))[len(lines) - 1]
    s.double_click(item)
    answer_question(s, views, f"Delete: {line(letter, 'keep.tmp')} Now?", "&Yes", ["Yes", "No"],
                    shot_name="delete_now")
    lines[-1] = deleted(letter, "keep.tmp")
    expect_lines(s, status, lines)
    expect(drive.existing(["keep.tmp"]) == [], "keep.tmp is still there after Yes")
    after = drive.free_kb()
    expect(after - before == 64, f"deleting 64 KiB released {after - before} KB")
    expect_figures(s, status, 1, 1, before, after)
    item = s.list_items(s.find("LIST", None, status))[len(lines) - 1]
    expect(s.is_selected(item), "the marked line is not selected")

    # Clear empties the list and the figures, and is disabled until the next run.
    s.press(s.button("Clear", status))
    answer_question(s, views, "Clear search results?", "&Yes", ["Yes", "No"],
                    shot_name="clear")
    expect_lines(s, status, [])
    for label in ("Found:", "Deletet:", "Total change....:"):
        s.wait_text(s.labelled(label, status), "0")
    s.wait_text(s.labelled("DiskSize after...:", status),
                s.text_of(s.labelled("DiskSize before:", status)))
    wait_for(lambda: not s.is_enabled(s.button("Clear", status)), "Clear to be disabled")

    quit_program(s, window)


def run_on_drive(check, usage):
    """Runs check(session, drive) from the command line, on a tmpfs drive of its own."""
    if len(sys.argv) not in (2, 3):
        sys.exit(usage.strip())
    enter_own_mounts()
    drive = Drive()
    try:
        # Started in it, as from a terminal there: the volume of the current folder has a
        # letter however many volumes the machine shows, and is drive 0 of the free space.
        return harness.run_check(lambda s: check(s, drive), sys.argv[1], drive.root)
    finally:
        drive.close()


if __name__ == "__main__":
    sys.exit(run_on_drive(check, __doc__))
