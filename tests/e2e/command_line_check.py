#!/usr/bin/python3
"""The command line: --help, --version and refused command lines end at once without a display;
a folder given is a drive of its own, selected at start, and a run on it stays inside it.

Usage: command_line_check.py PROGRAM [WORKDIR]
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import CheckFailed, expect

MAIN_TITLE = "Scourly version 1.0"
STATUS_TITLE = "Search Status"


def without_display(program, *args):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    done = subprocess.run([program, *args], env=env, capture_output=True, timeout=20)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(
        errors="replace")


def check_options(program, tmp):
    plain = os.path.join(tmp, "plain.txt")
    open(plain, "w").close()
    missing = os.path.join(tmp, "missing")
    cases = [
        # arguments, exit code, text on standard output, text on standard error
        (["--version"], 0, "scourly 1.0\n", None),
        (["--help"], 0, "Usage: scourly [OPTION]... [FOLDER]", None),
        (["--frobnicate"], 2, None, "frobnicate"),
        ([missing], 2, None, missing + ": No such file or directory"),
        ([plain], 2, None, plain + ": not a folder"),
        ([tmp, tmp], 2, None, "one folder"),
    ]
    for args, code, out, err in cases:
        got_code, got_out, got_err = without_display(program, *args)
        what = f"scourly {' '.join(args)}"
        expect(got_code == code, f"{what} ended with {got_code}, expected {code}: {got_err!r}")
        if out is None:
            expect(got_out == "", f"{what} wrote {got_out!r} to standard output")
        else:
            expect(out in got_out, f"{what} wrote {got_out!r}, expected it to hold {out!r}")
            if out == "scourly 1.0\n":
                expect(got_out == out, f"{what} wrote {got_out!r}")
        if err is None:
            expect(got_err == "", f"{what} wrote {got_err!r} to standard error")
        else:
            expect(err in got_err, f"{what} wrote {got_err!r} to standard error, expected it "
                                   f"to name {err!r}")
    # A display that does not answer is a start that failed, not a crash.
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["DISPLAY"] = ":" + str(60000 + os.getpid() % 5000)
    done = subprocess.run([program], env=env, capture_output=True, timeout=20)
    err = done.stderr.decode(errors="replace")
    expect(done.returncode == 1 and err.endswith("scourly: cannot open a window on this display\n"),
           f"on a display that does not answer: exit code {done.returncode}, printed {err!r}")
    _, help_text, _ = without_display(program, "--help")
    for needed in ("--version", "FOLDER", "c: is the file system mounted at /", "readme.txt",
                   "share/scourly"):
        expect(needed in help_text, f"--help does not tell of {needed!r}:\n{help_text}")


def check_folder(s, folder):
    window = s.window(MAIN_TITLE)
    combo = s.find("COMBO_BOX", "Drive", window)
    items = [i.name for i in s.list_items(combo)]
    expect(len(items) >= 2, f"the drive list shows {items}")
    last, before = items[-1], items[-2]
    expect(last[1:] == ": " + folder,
           f"the drive list ends with {last!r}, expected the folder {folder!r}")
    expect(ord(last[0]) == ord(before[0]) + 1,
           f"the folder got the letter {last[0]!r} after {before!r}")
    s.wait_text(combo, last)
    letter = last[0].upper()

    harness.start_non_stop(s, window, "*.tmp")
    harness.expect_lines(s, s.window(STATUS_TITLE), ["Search 1. [ *.TMP, , ,  ]",
                                                     f"{letter}:\\old.tmp",
                                                     f"{letter}:\\sub\\deep.tmp"])
    harness.quit_program(s, window)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    program = os.path.abspath(sys.argv[1])
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="scourly-cli-"))
    try:
        try:
            check_options(program, tmp)
        except CheckFailed as failure:
            print(f"FAIL command_line_check: {failure}", flush=True)
            return 1
        folder = os.path.join(tmp, "project")
        os.makedirs(os.path.join(folder, "sub"))
        for name in ("project/old.tmp", "project/sub/deep.tmp", "outside.tmp"):
            open(os.path.join(tmp, name), "w").close()
        os.symlink(folder, os.path.join(tmp, "link"))
        # Given through a link and relative to the working directory: the drive is the folder
        # itself.
        return harness.run_check(lambda s: check_folder(s, folder), program, tmp,
                                 args=["link/"])
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
