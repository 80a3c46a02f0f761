#!/usr/bin/python3
"""Runs a command as a screen reader's user would: with a session bus, the accessibility bus
and a client registered for every object and window event, which it keeps reading while the
command runs. Exits with the command's exit code; says how many events the client received.

    access.py COMMAND [ARG ...]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The end-to-end harness starts and ends the buses the same way.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness
from harness import AT_SPI_BUS_LAUNCHER, bus_has_owner, end_process, read_line, sweep, wait_for

TAG_VARIABLE = "SCOURLY_BENCH_ACCESS"


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    tag = f"{os.getpid()}-{time.monotonic_ns()}"
    tmp = tempfile.mkdtemp(prefix="scourly-bench-access-")
    os.chmod(tmp, 0o700)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SESSION_BUS_PID", "AT_SPI_BUS_ADDRESS")}
    env.update({"XDG_RUNTIME_DIR": tmp, TAG_VARIABLE: tag})
    started = []
    try:
        read_fd, write_fd = os.pipe()
        started.append(subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", f"--print-address={write_fd}"],
            env=env, pass_fds=(write_fd,), stdin=subprocess.DEVNULL, start_new_session=True))
        os.close(write_fd)
        address = read_line(read_fd, "dbus-daemon")
        os.close(read_fd)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        started.append(subprocess.Popen(
            [AT_SPI_BUS_LAUNCHER, "--launch-immediately"], env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        wait_for(lambda: bus_has_owner(address, "org.a11y.Bus"), "the accessibility bus")

        # The client finds the buses through the environment.
        os.environ.update(env)
        import pyatspi
        from gi.repository import GLib

        events = 0

        def seen(_event):
            nonlocal events
            events += 1

        pyatspi.Registry.registerEventListener(seen, "object:", "window:")
        command = subprocess.Popen(
            sys.argv[1:], env=dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                                   QT_ACCESSIBILITY="1"))

        def watch():
            if command.poll() is None:
                return True
            pyatspi.Registry.stop()
            return False

        GLib.timeout_add(50, watch)
        pyatspi.Registry.start()
        command.wait()
        print(f"accessibility client: {events} object and window events received", flush=True)
        return command.returncode
    except harness.CheckFailed as failure:
        raise SystemExit(f"access.py: {failure}") from None
    finally:
        for process in reversed(started):
            end_process(process)
        sweep(f"{TAG_VARIABLE}={tag}")
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
