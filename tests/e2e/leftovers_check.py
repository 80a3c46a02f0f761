#!/usr/bin/python3
"""Started as over ssh with X forwarding, without a session bus and without XDG_RUNTIME_DIR,
the program starts no bus of its own, prints nothing and leaves nothing behind: no process, no
~/.dbus, no runtime folder in the temporary folder. Driven by X input alone, as the program is
then not on any accessibility bus.

Usage: leftovers_check.py PROGRAM [WORKDIR]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import CheckFailed, expect, wait_for

MAIN_TITLE = "Scourly version 1.0"


def xdotool(display, *args):
    done = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, timeout=20)
    return done.returncode, done.stdout.decode(errors="replace").split()


def window_of(display, title):
    def find():
        code, ids = xdotool(display, "search", "--onlyvisible", "--name", f"^{title}$")
        return ids[0] if code == 0 and ids else None

    return wait_for(find, f'a window titled "{title}"')


def marked(tag):
    """The processes that carry the marker in their environment."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"SCOURLY_LEFTOVERS={tag}".encode() in f.read().split(b"\0"):
                    with open(f"/proc/{pid}/cmdline", "rb") as c:
                        argv = c.read().replace(b"\0", b" ").decode(errors="replace")
                    found.append(f"{pid}: {argv.strip()}")
        except OSError:
            pass
    return found


def check(program, tmp, display, tag):
    home = os.path.join(tmp, "home")
    scratch = os.path.join(tmp, "tmp")
    work = os.path.join(tmp, "work")
    for folder in (home, scratch, work):
        os.mkdir(folder, 0o700)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY",
                        "QT_QPA_PLATFORM", "XAUTHORITY", "AT_SPI_BUS_ADDRESS",
                        "XDG_CONFIG_HOME", "XDG_SESSION_TYPE")}
    env.update(DISPLAY=display, HOME=home, TMPDIR=scratch, SCOURLY_LEFTOVERS=tag)
    log_path = os.path.join(tmp, "program.log")
    with open(log_path, "wb") as log:
        app = subprocess.Popen([program], env=env, cwd=work, stdout=log,
                               stderr=subprocess.STDOUT, start_new_session=True)
    try:
        main = window_of(display, MAIN_TITLE)
        # The about window's open dialog (no readme where it runs), closed again.
        xdotool(display, "windowfocus", "--sync", main)
        xdotool(display, "key", "F1")
        dialog = window_of(display, "Open README.TXT")
        xdotool(display, "windowfocus", "--sync", dialog)
        xdotool(display, "key", "Escape")
        about = window_of(display, "About Scourly Version 1.0")
        xdotool(display, "mousemove", "--window", about, "400", "342", "click", "1")
        wait_for(lambda: xdotool(display, "search", "--onlyvisible", "--name",
                                 "^About Scourly")[0] != 0, "the about window to close")
        # Quit, answered Yes.
        xdotool(display, "mousemove", "--window", main, "336", "212", "click", "1")
        box = window_of(display, "Confirm")
        xdotool(display, "windowfocus", "--sync", box)
        xdotool(display, "key", "Return")
        try:
            code = app.wait(harness.WAIT)
        except subprocess.TimeoutExpired:
            raise CheckFailed("the program did not end after Quit") from None
        expect(code == 0, f"the program ended with exit code {code}")
    finally:
        harness.end_process(app)
    with open(log_path, "rb") as f:
        printed = harness.without_letter_notes(f.read().decode(errors="replace"), program,
                                               cwd=work)
    expect(printed == "", f"the program printed:\n{printed}")
    time.sleep(0.3)
    left = marked(tag)
    expect(not left, "processes outlived the program:\n" + "\n".join(left))
    for folder in (home, scratch, work):
        inside = sorted(os.path.relpath(os.path.join(d, n), tmp)
                        for d, dirs, files in os.walk(folder) for n in dirs + files)
        expect(not inside, f"the program left {inside}")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    program = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"FAIL leftovers_check: {tool} is not installed (run scripts/deps.sh)")
            return 1
    tag = uuid.uuid4().hex
    tmp = tempfile.mkdtemp(prefix="scourly-leftovers-")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_fd)
    try:
        display = ":" + harness.read_line(read_fd, "Xvfb to pick a display")
        check(program, tmp, display, tag)
    except CheckFailed as failure:
        print(f"FAIL leftovers_check: {failure}", flush=True)
        return 1
    finally:
        os.close(read_fd)
        harness.sweep(f"SCOURLY_LEFTOVERS={tag}")
        harness.end_process(xvfb)
        shutil.rmtree(tmp, ignore_errors=True)
    print("PASS leftovers_check", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
