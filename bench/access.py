#!/usr/bin/python3
"""Runs a command as a screen reader's user would: with a session bus, the accessibility bus
and a client registered for every object and window event, which it keeps reading while the
command runs. Exits with the command's exit code; says how many events the client received.

    access.py COMMAND [ARG ...]
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TAG_VARIABLE = "SCOURLY_BENCH_ACCESS"


def read_line(fd, what, seconds=10):
    deadline = time.monotonic() + seconds
    data = b""
    os.set_blocking(fd, False)
    while b"\n" not in data:
        if time.monotonic() > deadline:
            raise SystemExit(f"access.py: no answer from {what}")
        try:
            chunk = os.read(fd, 4096)
        except BlockingIOError:
            time.sleep(0.01)
            continue
        if not chunk:
            raise SystemExit(f"access.py: {what} ended")
        data += chunk
    return data.split(b"\n", 1)[0].decode().strip()


def bus_has_owner(address, name):
    from gi.repository import Gio, GLib

    connection = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    try:
        reply = connection.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
            Gio.DBusCallFlags.NONE, 2000, None)
        return reply.unpack()[0]
    finally:
        connection.close_sync(None)


def end(process):
    """Ends a process started in a session of its own, and what its group started."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if process.poll() is not None and sig == signal.SIGTERM:
            continue
        try:
            os.killpg(process.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            process.wait(2)
        except subprocess.TimeoutExpired:
            pass


def sweep(tag):
    """Ends what the buses started in sessions of their own: it carries our tag."""
    marker = f"{TAG_VARIABLE}={tag}".encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker in f.read().split(b"\0"):
                    os.kill(int(entry), signal.SIGKILL)
        except (OSError, ProcessLookupError):
            pass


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
        deadline = time.monotonic() + 10
        while not bus_has_owner(address, "org.a11y.Bus"):
            if time.monotonic() > deadline:
                raise SystemExit("access.py: the accessibility bus did not come up")
            time.sleep(0.05)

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
    finally:
        for process in reversed(started):
            end(process)
        sweep(tag)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
