#!/usr/bin/python3
"""Escape typed during an All run stops it before the next deletion.

After All the run deletes without a question; Escape typed at some moment of that run (here:
once a few hundred files are gone) must leave every later file in place but the one whose
deletion was under way. The deletions are counted as the kernel sees them (inotify). The key
comes from an xdotool started beforehand and given its commands at that moment, so that its
own start costs nothing there; right after the key it asks the X server something (a round
trip: the server has then sent the key on to the program), waits 5 ms for the program's own
reading of its connection, and makes a mark file. What is deleted after the mark came after
the key was delivered.

The fixture drive is a tmpfs of its own, as in search_status_check.py (root only; otherwise
the check says why and exits with 77).

Usage: stop_all_check.py PROGRAM [WORKDIR]
"""

import ctypes
import os
import select
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import expect, wait_for
from search_status_check import (MAIN_TITLE, STATUS_TITLE, answer_question, line, run_on_drive,
                                 select_drive, start_run)

FILES = 4000
STOP_AFTER = 300
MARK = "stop-mark.keep"

IN_CREATE = 0x100
IN_DELETE = 0x200
IN_NONBLOCK = 0o4000
IN_Q_OVERFLOW = 0x4000


class Deletions:
    """The deletions in one directory, in the order the kernel saw them, before and after the
    mark file appeared."""

    def __init__(self, directory):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(IN_NONBLOCK)
        expect(self.fd >= 0, f"inotify: {os.strerror(ctypes.get_errno())}")
        watch = libc.inotify_add_watch(self.fd, directory.encode(), IN_CREATE | IN_DELETE)
        expect(watch >= 0, f"inotify watch: {os.strerror(ctypes.get_errno())}")
        self.before = self.after = 0
        self.marked = False

    def read(self, timeout=0.0):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return
        data = os.read(self.fd, 1 << 16)
        at = 0
        while at < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
            at += 16 + length
            expect(not mask & IN_Q_OVERFLOW, "the kernel's event queue overflowed")
            if mask & IN_CREATE and name == MARK:
                self.marked = True
            elif mask & IN_DELETE:
                if self.marked:
                    self.after += 1
                else:
                    self.before += 1

    def close(self):
        os.close(self.fd)


def check(s, drive):
    window = s.window(MAIN_TITLE)
    letter = select_drive(s, window, drive.root)
    s.set_text(s.field("1. File to find", window), "*.tmp")
    s.wait_text(s.field("1. File to find", window), "*.tmp")
    names = [f"f{10000 + i}.tmp" for i in range(FILES)]
    drive.make(*names, size=0)
    deletions = Deletions(drive.root)
    typist = subprocess.Popen(["xdotool", "-"], env=s.env(), stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL)
    try:
        start_run(s, None, "Scourly 1.0")
        answer_question(s, None, "Delete: " + line(letter, names[0]), "&All",
                        ["Yes", "No", "Cancel", "All"])
        wait_for(lambda: deletions.read(0.01) or deletions.before >= STOP_AFTER,
                 f"{STOP_AFTER} deletions")
        commands = ["key --delay 0 Escape", "getmouselocation", "sleep 0.005",
                    f"exec --sync touch {drive.path(MARK)}"]
        typist.communicate(("\n".join(commands) + "\n").encode(), timeout=10)
        expect(typist.returncode == 0, f"xdotool ended with {typist.returncode}")
        status = s.window(STATUS_TITLE)
        left = []

        def ended():
            left[:] = drive.existing(names)
            return s.is_showing(status)

        wait_for(ended, "the run to end and show the status window")
        deletions.read(0.2)
        while select.select([deletions.fd], [], [], 0)[0]:
            deletions.read()
    finally:
        if typist.poll() is None:
            typist.kill()
            typist.wait()
        deletions.close()
    expect(deletions.marked, "the mark was not seen")
    gone = FILES - len(left)
    expect(deletions.before + deletions.after == gone,
           f"the kernel saw {deletions.before + deletions.after} deletions, {gone} files are gone")
    expect(deletions.after <= 1,
           f"{deletions.after} files were deleted after Escape (after {deletions.before})")
    expect(len(left) > 0, "the run deleted every file: Escape came too late to tell")
    print(f"{deletions.before} files deleted before the mark after Escape, "
          f"{deletions.after} after", flush=True)
    items = s.list_items(s.find("LIST", None, status))
    marked = sum(1 for item in items if item.name.startswith("(Deletet) "))
    expect(marked == gone, f"{marked} lines are marked, {gone} files are gone")
    s.wait_text(s.labelled("Deletet:", status), str(gone))

    harness.quit_program(s, window)


if __name__ == "__main__":
    sys.exit(run_on_drive(check, __doc__))
