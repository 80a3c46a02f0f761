#!/usr/bin/python3
"""A Wayland session without an X display: with Qt's Wayland plugin, under a headless weston,
the main window and a box come up; without the plugin the program says what is missing and
ends with exit code 1 instead of aborting.

Usage: wayland_check.py PROGRAM [WORKDIR]
The part without the plugin hides it in a mount namespace of its own, which needs root; where
none can be made the check says why and exits with 77, which ctest reports as skipped.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness
from harness import CheckFailed, expect, wait_for

MAIN_TITLE = "Scourly version 1.0"
PLATFORMS = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms"
SOCKET = "wayland-scourly"
SKIP = 77


def wayland_env(runtime):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY")}
    env.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=SOCKET, XDG_SESSION_TYPE="wayland")
    return env


def without_plugin(program, tmp):
    """The platform plugins less Wayland's, copied over Qt's folder for the program alone."""
    plugins = os.path.join(tmp, "platforms")
    os.mkdir(plugins)
    for name in os.listdir(PLATFORMS):
        if "wayland" not in name:
            shutil.copy(os.path.join(PLATFORMS, name), plugins)
    runtime = os.path.join(tmp, "runtime")
    os.mkdir(runtime, 0o700)
    done = subprocess.run(
        ["unshare", "--mount", "--propagation", "private", "sh", "-c",
         'mount --bind "$1" "$2" && exec "$3"', "sh", plugins, PLATFORMS, program],
        env=wayland_env(runtime), capture_output=True, timeout=20)
    err = done.stderr.decode(errors="replace")
    expect(done.returncode == 1, f"without the Wayland plugin: exit code {done.returncode}, "
                                 f"printed:\n{err}")
    expect("qt6-wayland" in err and len(err.splitlines()) == 1,
           f"without the Wayland plugin the program printed:\n{err}")


def start_weston(runtime, log):
    weston = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", f"--socket={SOCKET}", "--idle-time=0"],
        env=wayland_env(runtime), stdout=log, stderr=subprocess.STDOUT,
        start_new_session=True)
    try:
        wait_for(lambda: os.path.exists(os.path.join(runtime, SOCKET)) or weston.poll() is not None,
                 "weston's socket")
        expect(weston.poll() is None, "weston ended at once")
    except BaseException:
        harness.end_process(weston)
        raise
    return weston


def with_plugin(s):
    window = s.window(MAIN_TITLE)
    expect(s.is_showing(window), "the main window is not showing")
    # The start message, then the empty drive's error.
    s.press(s.button("Start Searching", window))
    s.wait_dialog("Scourly 1.0", message=harness.START_MESSAGE).answer("OK")
    s.wait_dialog("Scourly (Done)").answer("OK")
    wait_for(lambda: s.is_enabled(s.button("Quit", window)), "the run to end")
    harness.quit_program(s, window)
    printed = harness.printed(s)
    expect(printed == "", f"the program printed:\n{printed}")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    program = os.path.abspath(sys.argv[1])
    for tool in ("weston", "unshare"):
        if not shutil.which(tool):
            print(f"FAIL wayland_check: {tool} is not installed (run scripts/deps.sh)")
            return 1
    if not os.path.exists(os.path.join(PLATFORMS, "libqwayland-generic.so")):
        print("FAIL wayland_check: Qt's Wayland plugin is not installed (run scripts/deps.sh)")
        return 1
    tmp = tempfile.mkdtemp(prefix="scourly-wayland-")
    try:
        # The part without the plugin hides it for the program alone, or not at all.
        left_out = harness.private_mounts_problem()
        if not left_out:
            try:
                without_plugin(program, tmp)
            except CheckFailed as failure:
                print(f"FAIL wayland_check: {failure}")
                return 1
        runtime = os.path.join(tmp, "session")
        os.mkdir(runtime, 0o700)
        # An empty drive: the run ends with the drive's error box, a second box.
        drive = os.path.join(tmp, "drive")
        os.mkdir(drive)
        with open(os.path.join(tmp, "weston.log"), "wb") as log:
            try:
                weston = start_weston(runtime, log)
            except CheckFailed as failure:
                print(f"FAIL wayland_check: {failure}")
                return 1
            try:
                env = wayland_env(runtime)
                code = harness.run_check(
                    with_plugin, program, tmp, limit=60, args=[drive],
                    program_env={"DISPLAY": None, "QT_QPA_PLATFORM": None,
                                 "XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": SOCKET,
                                 "XDG_SESSION_TYPE": env["XDG_SESSION_TYPE"]})
            finally:
                harness.end_process(weston)
        if code == 0 and left_out:
            # Half a check is not a pass: ctest shows it as skipped, with the reason.
            print(f"SKIP wayland_check: the part without the Wayland plugin: {left_out}")
            return SKIP
        return code
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
