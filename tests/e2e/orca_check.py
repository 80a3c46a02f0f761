#!/usr/bin/python3
"""What a screen reader speaks, as a new user drives the program by keyboard only.

Orca from Debian is the client. It runs with default settings in a home of its own, braille
off and no speech server, so that what it would speak goes to its debug log only. The log is
read through a pseudo terminal, which Orca writes to line by line (to a file it writes in
blocks). As root Orca runs in a process namespace of its own: Orca allows one Orca per user,
and one started with --replace kills the others, the user's own screen reader among them.

The keys are xdotool's, and each step waits for what Orca says to them:
- a pattern typed in the first field stays as typed, not completed from its list;
- Tab through the main window: every control with its label and hint, the radio buttons' group
  once; in the drive list, each drive that Home, Down, Up and End pick;
- Shift+F10: the popup menu, disabled items skipped;
- a search in prompt mode: the start box, the question about each found file with its name,
  answered by n and a;
- the status window on opening (its focused control), every figure reached by flat review (the
  desktop layout's keypad keys), its list by name and one line, Enter on that line and y;
- after the run the main window's Start button; F1, the about window's text line by line
  with the arrow keys; Quit, answered y.
Meanwhile the program says nothing about its accessibility interface (the toolkit complains
of objects that are not among their parent's children).

It runs under a window manager, as on a desktop; orca_bare_check.py runs it without one.

Usage: orca_check.py PROGRAM [WORKDIR]
WORKDIR is taken as the other checks take it and not used: the program runs in a folder of the
check's own, with a readme of its own, and searches a folder given on its command line.
With SCOURLY_E2E_ORCA_LOG set to a file, a failing check leaves Orca's debug log there.
It exits with 77 (skipped) only when Orca cannot be started at all.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import CheckFailed, expect, wait_for

SKIP = 77
SPOKEN = 20.0  # seconds for Orca to say what a key brings, on a loaded machine too
MAIN_TITLE = "Scourly version 1.0"
README = ["Scourly readme", "It searches one drive.", "Third line of the readme"]

# "SPEECH OUTPUT: 'text'" and then the voice: " {'established': False}" or "[{...}]".
_SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\S+)? ?\[?\{'")


class CannotStart(Exception):
    pass


class Orca:
    """Orca in a home of its own, and what it has spoken so far."""

    def __init__(self, session):
        self.session = session
        self.spoken = []
        self.log = []
        self._lock = threading.Lock()
        self._master = self._slave = None
        self.process = None

    def start(self):
        if not shutil.which("orca"):
            raise CannotStart("orca is not installed (scripts/deps.sh check installs it)")
        home = os.path.join(self.session.tmp, "orca-home")
        prefs = os.path.join(home, "prefs")
        os.makedirs(prefs)
        # The defaults, but for the speech server: none, so nothing is heard.
        with open(os.path.join(prefs, "user-settings.conf"), "w") as f:
            json.dump({"general": {"speechServerFactory": ""}, "pronunciations": {},
                       "keybindings": {},
                       "profiles": {"default": {"profile": ["Default", "default"],
                                                "speechServerFactory": ""}}}, f)
        env = self.session.env()
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"))
        # Held open here too: a terminal without its other end open reads as ended.
        self._master, self._slave = os.openpty()
        tty.setraw(self._slave)
        argv = ["orca", "-u", prefs, "-d", "braille", "--debug-file", os.ttyname(self._slave)]
        if os.geteuid() == 0 and subprocess.run(
                ["unshare", "--pid", "--fork", "--mount-proc", "true"],
                capture_output=True).returncode == 0:
            argv = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"] + argv
        self.process = self.session._spawn("orca", argv, env=env)
        threading.Thread(target=self._read, daemon=True).start()
        try:
            wait_for(lambda: "Screen reader on." in self.said() or self.process.poll() is not None,
                     "Orca to start", SPOKEN)
        except CheckFailed as failure:
            raise CheckFailed(f"{failure}{self.output()}") from None
        if self.process.poll() is not None:
            raise CannotStart(f"orca ended with exit code {self.process.returncode} before it "
                              f"was up{self.output()}")

    def _read(self):
        master = self._master
        pending = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return
            if not chunk:
                return
            *lines, pending = (pending + chunk).split(b"\n")
            with self._lock:
                for raw in lines:
                    line = raw.decode(errors="replace")
                    self.log.append(line)
                    match = _SPEECH.search(line)
                    if match:
                        self.spoken.append(match.group(1))

    def said(self, since=0):
        with self._lock:
            return self.spoken[since:]

    def output(self):
        try:
            with open(os.path.join(self.session.tmp, "orca.log"), "rb") as f:
                text = f.read().decode(errors="replace").strip()
        except OSError:
            text = ""
        return f"\n--- orca output ---\n{text}" if text else ""

    def mark(self):
        with self._lock:
            return len(self.spoken)

    def expect_said(self, since, expected, what):
        """Waits until the utterances since the mark hold expected, in that order (others may
        come between: the keys' names, which Orca echoes)."""

        def heard():
            said = iter(self.said(since))
            return all(any(u == e for u in said) for e in expected)

        try:
            wait_for(heard, what, SPOKEN)
        except CheckFailed:
            raise CheckFailed(f"{what}: Orca said {self.said(since)!r}, expected {expected!r} "
                              f"in that order") from None

    def key(self, keys, expected, what):
        """Presses keys (one xdotool key argument) and waits for Orca to say expected."""
        since = self.mark()
        self.session.key(keys)
        self.expect_said(since, expected, what)

    def key_until(self, keys, found, what, most=12):
        """Presses keys until an utterance satisfies found; returns everything said."""
        since = self.mark()
        for _ in range(most):
            before = self.mark()
            self.session.key(keys)
            try:
                wait_for(lambda: len(self.said(before)) > 0, f"Orca to say something to {keys}",
                         SPOKEN)
            except CheckFailed:
                pass
            time.sleep(0.3)  # what the key brings may come in more than one utterance
            if any(found(u) for u in self.said(since)):
                return self.said(since)
        raise CheckFailed(f"{what}: after {most} x {keys} Orca said {self.said(since)!r}")

    def close(self):
        for fd in (self._slave, self._master):
            if fd is not None:
                os.close(fd)
        self._master = self._slave = None


def check(s, folder):
    orca = Orca(s)
    try:
        orca.start()
    except CannotStart as reason:
        print(f"SKIP orca: {reason}", flush=True)
        raise SystemExit(SKIP)
    try:
        walk(s, orca, folder)
    except CheckFailed:
        if os.environ.get("SCOURLY_E2E_ORCA_LOG"):
            with open(os.environ["SCOURLY_E2E_ORCA_LOG"], "w") as f:
                f.write("\n".join(orca.log))
        raise
    finally:
        orca.close()


def walk(s, orca, folder):
    window = s.window(MAIN_TITLE)
    shown = s.text_of(s.find("COMBO_BOX", "Drive", window))
    expect(shown[1:] == ": " + os.path.realpath(folder),
           f"the drive list shows {shown!r}, expected the folder {folder!r}")
    letter = shown[0].upper()
    line = lambda name: f"{letter}:\\{name}"
    # Orca presents what has the focus once it is up: the first field.
    orca.expect_said(0, ["1. editable combo box.", "chklist.ms.", "File to find "],
                     "Orca's first words")

    # What is typed stays as typed, though it begins a pattern of the field's list.
    first = s.field("1. File to find", window)
    s.key("ctrl+a")
    since = orca.mark()
    s.xdotool("type", "--delay", "20", "*.o")
    orca.key("Tab", ["2. text."], "Tab from the typed pattern")
    typed = s.text_of(first)
    expect(typed == "*.o", f"*.o typed and Tab left {typed!r} in the first field")
    expect(not any("*.old" in u for u in orca.said(since)),
           f"Orca read a pattern completed from the list: {orca.said(since)!r}")
    orca.key("shift+Tab", ["1. editable combo box."], "Shift+Tab back to the first field")
    s.key("ctrl+a")
    s.xdotool("type", "--delay", "20", "*.bak")
    wait_for(lambda: s.text_of(first) == "*.bak", "the pattern")

    # Every control of the main window with its label and hint, in the order of Tab.
    controls = [
        ["2. text.", "2. file to find."],
        ["3. text.", "3. file to find."],
        ["4. text.", "4. file to find."],
        [" Search options  panel.", "Find and prompt.", "selected radio button",
         "Prompt when found."],
        [" Drive  combo box.", f"{shown}.", "Chose drive."],
        ["Start Searching push button.", "Start the search."],
        ["Reset push button.", "Reset entry's."],
        ["Status push button.", "Search results."],
        ["Quit push button.", "Quit Scourly."],
        ["Show files when searching check box not checked.",
         "If checked then show files, else just show directories."],
        ["1. editable combo box.", "*.bak.", "File to find "],
    ]
    for expected in controls:
        since = orca.mark()
        orca.key("Tab", expected, f"Tab to {expected[0]!r}")
        if expected[0] == " Search options  panel.":
            group = [u for u in orca.said(since) if "Search options" in u]
            expect(len(group) == 1, f"Tab into the radio buttons: Orca named their group "
                                    f"{len(group)} times: {orca.said(since)!r}")
        if expected[0] == " Drive  combo box.":
            pick_drives(s, orca, window, shown)

    # The popup menu: its first item, then the next one enabled (Cancel Search, Continue search
    # and Find and promt are disabled while prompt mode is on and no search runs).
    s.key("shift+F10")
    wait_for(s.popup_menu, "the popup menu after Shift+F10")
    orca.key("Down", ["Start searching."], "the menu's first item")
    orca.key("Down", ["Find non-stop."], "the menu's next enabled item")
    orca.key("Escape", ["1. editable combo box."], "closing the menu")

    for _ in range(5):
        s.key("Tab")
    orca.key("Tab", ["Start Searching push button."], "Tab to Start")
    orca.key("Return", ["Scourly 1.0 dialog Press ESCAPE or RIGHT MOUSEKEY to cancel search.",
                        "OK push button."], "the start box")
    # A question of two words, which the box's text labels alone would leave unsaid.
    orca.key("Return", [f"Confirm dialog Delete: {line('a.bak')}.", "Yes push button."],
             "the question about a.bak")
    orca.key("n", [f"Confirm dialog Delete: {line('b.bak')}.", "Yes push button."],
             "the question about b.bak, after n")
    orca.key("a", ["Search Status frame.", "Cancel push button."],
             "the status window after a (All)")
    wait_for(lambda: not os.path.exists(os.path.join(folder, "c.bak")), "All to delete c.bak")
    expect(os.path.exists(os.path.join(folder, "a.bak")), "n deleted a.bak")

    # Flat review from the focus upwards, then down to the end, reaches every figure, each read
    # with its label.
    status = s.window("Search Status")
    before = s.text_of(s.labelled("DiskSize before:", status))
    heard = orca.key_until("KP_Home", lambda u: u.startswith("Found:"),
                           "flat review up to the found files")
    heard += orca.key_until("KP_Page_Up", lambda u: u.startswith("Total change"),
                            "flat review down to the total change")
    for figure in (f"DiskSize after...: {s.text_of(s.labelled('DiskSize after...:', status))}"
                   " Kbytes free", f"DiskSize before: {before} Kbytes free",
                   "Found: 3 file(s)",
                   f"Total change....: {s.text_of(s.labelled('Total change....:', status))}"
                   " Kbytes"):
        expect(any(u.startswith(figure) for u in heard),
               f"flat review read {heard!r}, none of them {figure!r}")
    expect(any("Deletet: 2 file(s)" in u for u in heard),
           f"flat review read {heard!r}, without \"Deletet: 2 file(s)\"")

    # The list, by its name; a line; Enter on it asks, y deletes, the focus is back on the list.
    orca.key("Tab", ["Clear push button.", "Clear searchlist."], "Tab to Clear")
    orca.key("Tab", ["Search list.", "List with 4 items.",
                     "Double click on line/path, or press Enter on it."], "Tab to the list")
    orca.key_until("Down", lambda u: u == f"{line('a.bak')}.", "Down to the line of a.bak")
    orca.key("Return", [f"Confirm dialog Delete: {line('a.bak')} Now?", "Yes push button."],
             "Enter on the line of a.bak")
    orca.key("y", ["Search Status frame.", "Search list."], "the list again after y")
    wait_for(lambda: not os.path.exists(os.path.join(folder, "a.bak")), "y to delete a.bak")
    orca.key("Down", [f"(Deletet) {line('b.bak')}."], "Down to the next line")
    orca.key("Up", [f"(Deletet) {line('a.bak')}."], "Up to the line just marked")
    orca.key("Tab", ["Cancel push button."], "Tab to Cancel")

    # After the run the main window's focus is where the run was started from.
    orca.key("Return", [f"{MAIN_TITLE} frame.", "Start Searching push button."],
             "the main window after the status window")

    # The about window's text, line by line.
    orca.key("F1", ["About Scourly Version 1.0 frame.", "Read this read only text.",
                    f"{README[0]}."], "F1")
    orca.key("Down", [README[1]], "Down in the about text")
    orca.key("Down", [README[2]], "Down again")
    orca.key("Up", [README[1]], "Up in the about text")
    orca.key("Tab", ["Cancel push button."], "Tab to the about window's Cancel")
    orca.key("Return", [f"{MAIN_TITLE} frame.", "Start Searching push button."],
             "the main window after the about window")

    # Shown again, the status window comes with the control that had its focus.
    s.key("Tab")
    orca.key("Tab", ["Status push button."], "Tab to Status")
    orca.key("Return", ["Search Status frame.", "Cancel push button."],
             "the status window shown again")
    orca.key("Return", [f"{MAIN_TITLE} frame.", "Status push button."],
             "the main window after the status window again")
    orca.key("Tab", ["Quit push button."], "Tab to Quit")
    orca.key("Return", ["Confirm dialog Quit Scourly?", "Yes push button."], "Quit")
    s.key("y")
    harness.expect_clean_exit(s)
    with open(s.log_path, "rb") as f:
        complaints = [line for line in f.read().decode(errors="replace").splitlines()
                      if "QAccessible" in line]
    expect(not complaints, f"while Orca read it, the program printed {len(complaints)} "
                           f"complaints of the toolkit's accessibility, such as {complaints[:3]!r}")


def pick_drives(s, orca, window, shown):
    """In the closed drive list, each drive that a key picks is heard; End ends on the folder."""
    combo = s.find("COMBO_BOX", "Drive", window)
    for key in ("Home", "Down", "Up", "End"):
        before = s.text_of(combo)
        since = orca.mark()
        s.key(key)
        drive = wait_for(lambda: s.text_of(combo) != before and s.text_of(combo),
                         f"{key} in the drive list to pick another drive than {before!r}")
        try:
            # Orca ends a line with a full stop where it ends in no punctuation of its own.
            wait_for(lambda: any(u in (drive, drive + ".") for u in orca.said(since)),
                     f"Orca to say {drive!r}", SPOKEN)
        except CheckFailed:
            raise CheckFailed(f"{key} picked {drive!r} in the drive list: Orca said "
                              f"{orca.said(since)!r}") from None
    expect(drive == shown, f"End in the drive list picked {drive!r}, not the folder {shown!r}")


def main(window_manager=True):
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    with tempfile.TemporaryDirectory(prefix="scourly-orca-") as tmp:
        workdir = os.path.join(tmp, "work")
        folder = os.path.join(tmp, "drive")
        os.makedirs(workdir)
        os.makedirs(folder)
        with open(os.path.join(workdir, "readme.txt"), "w") as f:
            f.write("\n".join(README) + "\n")
        for name in ("a.bak", "b.bak", "c.bak", "d.txt"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("x")
        return harness.run_check(lambda s: check(s, folder), sys.argv[1], workdir,
                                 limit=280, args=[folder], window_manager=window_manager)


if __name__ == "__main__":
    sys.exit(main())
