#!/usr/bin/python3
"""Escape typed during an All run stops it before the next deletion.

After All the run deletes without a question; Escape typed at some moment of that run (here:
once a few hundred files are gone) must leave every later file in place but the one whose
deletion was under way. The deletions are counted as the kernel sees them (inotify).

The key reaches the program's handler only after the accessibility registry has answered the
program's question whether a screen reader takes the key (Qt's accessibility bridge holds every
key until then; NotifyListenersSync on the accessibility bus). That answer can take longer than
the program takes for a hundred deletions, so the mark is made after it: the check watches the
bus (dbus-monitor), types the key with an xdotool started beforehand, and once the registry has
answered the key's press it waits 5 ms for the program's own reading of that answer and makes a
mark file. What is deleted after the mark came after the key was delivered.

The fixture drive is a tmpfs of its own, as in search_status_check.py (root only; otherwise
the check says why and exits with 77).

Usage: stop_all_check.py PROGRAM [WORKDIR]  (WORKDIR is not used: it runs on its drive)
"""

import ctypes
import os
import select
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import WAIT, expect, wait_for
from search_status_check import (MAIN_TITLE, STATUS_TITLE, answer_question, line, run_on_drive,
                                 select_drive, start_run)

FILES = 20000
STOP_AFTER = 300
MARK = "stop-mark.keep"

IN_CREATE = 0x100
IN_DELETE = 0x200
IN_NONBLOCK = 0o4000
IN_Q_OVERFLOW = 0x4000


class Deletions:
    """The deletions in one directory, in the order the kernel saw them, before and after the
    mark file appeared, each with the moment this process read it."""

    def __init__(self, directory):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(IN_NONBLOCK)
        expect(self.fd >= 0, f"inotify: {os.strerror(ctypes.get_errno())}")
        watch = libc.inotify_add_watch(self.fd, directory.encode(), IN_CREATE | IN_DELETE)
        expect(watch >= 0, f"inotify watch: {os.strerror(ctypes.get_errno())}")
        self.before = self.after = 0
        self.marked = False
        self.overflowed = False
        self.mark_at = None
        self.last_before_at = None
        self.after_events = []  # (moment, name) of each deletion after the mark
        self.enough = threading.Event()  # STOP_AFTER deletions seen
        self._stop = False
        self._reader = threading.Thread(target=self._read_all, daemon=True)
        self._reader.start()

    def _read_all(self):
        while not self._stop:
            ready, _, _ = select.select([self.fd], [], [], 0.01)
            if ready:
                self._read()

    def _read(self):
        data = os.read(self.fd, 1 << 16)
        now = time.monotonic()
        at = 0
        while at < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
            at += 16 + length
            if mask & IN_Q_OVERFLOW:
                self.overflowed = True
            elif mask & IN_CREATE and name == MARK:
                self.marked = True
                self.mark_at = now
            elif mask & IN_DELETE:
                if self.marked:
                    self.after += 1
                    self.after_events.append((now, name))
                else:
                    self.before += 1
                    self.last_before_at = now
                    if self.before >= STOP_AFTER:
                        self.enough.set()

    def close(self):
        """Stops reading once everything the kernel has sent was read."""
        time.sleep(0.2)
        self._stop = True
        self._reader.join()
        while select.select([self.fd], [], [], 0)[0]:
            self._read()
        os.close(self.fd)


class KeyAnswers:
    """The accessibility registry's answers to the program's key events, as the accessibility
    bus carries them."""

    def __init__(self, env):
        address = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
             "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
            env=env, capture_output=True, text=True, timeout=10).stdout.strip()
        expect(address, "the accessibility bus has no address")
        self.process = subprocess.Popen(
            ["dbus-monitor", "--address", address, "--profile",
             "type='method_call',member='NotifyListenersSync'", "type='method_return'"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.calls = set()
        self.asked_at = self.answered_at = None
        self.watching = threading.Event()
        self.answered = threading.Event()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        # A monitor gives up its name once it watches.
        expect(self.watching.wait(WAIT), "dbus-monitor did not start watching the bus")

    def _read(self):
        # --profile: type, time, serial, sender, destination, then path, interface, member for
        # a call and the serial answered for a return.
        for text in self.process.stdout:
            fields = text.rstrip("\n").split("\t")
            if fields[0] == "sig" and fields[-1] == "NameLost":
                self.watching.set()
            elif fields[0] == "mc" and fields[-1] == "NotifyListenersSync":
                self.calls.add(fields[2])
                if self.asked_at is None:
                    self.asked_at = time.monotonic()
            elif fields[0] == "mr" and fields[-1] in self.calls and not self.answered.is_set():
                self.answered_at = time.monotonic()
                self.answered.set()

    def expect_key(self):
        """Forgets the answers to keys before the one typed next."""
        self.calls.clear()
        self.asked_at = self.answered_at = None
        self.answered.clear()

    def close(self):
        self.process.terminate()
        self.process.wait()
        self._reader.join()


def report(deletions, answers, moments, left):
    """What was counted, for a failure to be read."""
    def ms(at, since):
        return "-" if at is None or since is None else f"{(at - since) * 1000:.1f} ms"

    key = moments.get("key")
    lines = [f"deletions before the mark {deletions.before}, after it {deletions.after}, "
             f"files left {len(left)} of {FILES}, mark seen {deletions.marked}, "
             f"event queue overflowed {deletions.overflowed}",
             f"from the key sent: xdotool done after {ms(moments.get('typed'), key)}, "
             f"the registry asked after {ms(answers.asked_at, key)} and answered after "
             f"{ms(answers.answered_at, key)}, mark read after {ms(deletions.mark_at, key)}, "
             f"last deletion before the mark read after {ms(deletions.last_before_at, key)}, "
             f"run seen ended after {ms(moments.get('ended'), key)}"]
    for at, name in deletions.after_events[:10]:
        lines.append(f"  deleted after the mark: {name}, read {ms(at, deletions.mark_at)} "
                     "after the mark")
    return "\n".join(lines)


def check(s, drive):
    window = s.window(MAIN_TITLE)
    letter = select_drive(s, window, drive.root)
    s.set_text(s.field("1. File to find", window), "*.tmp")
    s.wait_text(s.field("1. File to find", window), "*.tmp")
    names = [f"f{10000 + i}.tmp" for i in range(FILES)]
    drive.make(*names, size=0)
    deletions = Deletions(drive.root)
    answers = KeyAnswers(s.env())
    typist = subprocess.Popen(["xdotool", "-"], env=s.env(), stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL)
    moments = {}
    left = []
    try:
        start_run(s, None, "Scourly 1.0")
        answer_question(s, None, "Delete: " + line(letter, names[0]), "&All",
                        ["Yes", "No", "Cancel", "All"])
        expect(deletions.enough.wait(WAIT), f"not {STOP_AFTER} deletions")
        answers.expect_key()
        moments["key"] = time.monotonic()
        typist.communicate(b"key --delay 0 Escape\n", timeout=10)
        moments["typed"] = time.monotonic()
        expect(typist.returncode == 0, f"xdotool ended with {typist.returncode}")
        expect(answers.answered.wait(WAIT), "the registry did not answer the program's key")
        time.sleep(0.005)
        with open(drive.path(MARK), "w"):
            pass
        status = s.window(STATUS_TITLE)

        def ended():
            left[:] = drive.existing(names)
            return s.is_showing(status)

        wait_for(ended, "the run to end and show the status window")
        moments["ended"] = time.monotonic()
    finally:
        if typist.poll() is None:
            typist.kill()
            typist.wait()
        deletions.close()
        answers.close()
    counted = report(deletions, answers, moments, left)
    print(counted, flush=True)
    expect(not deletions.overflowed, "the kernel's event queue overflowed")
    expect(deletions.marked, "the mark was not seen")
    gone = FILES - len(left)
    expect(deletions.before + deletions.after == gone,
           f"the kernel saw {deletions.before + deletions.after} deletions, {gone} files are gone")
    expect(deletions.after <= 1,
           f"{deletions.after} files were deleted after Escape (after {deletions.before})")
    expect(len(left) > 0, "the run deleted every file: Escape came too late to tell")
    items = s.list_items(s.find("LIST", None, status))
    marked = sum(1 for item in items if item.name.startswith("(Deletet) "))
    expect(marked == gone, f"{marked} lines are marked, {gone} files are gone")
    s.wait_text(s.labelled("Deletet:", status), str(gone))

    harness.quit_program(s, window)


if __name__ == "__main__":
    sys.exit(run_on_drive(check, __doc__))
