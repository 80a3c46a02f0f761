#!/usr/bin/python3
"""Mounts and unmounts a tmpfs every 10 ms until it is stopped (SIGTERM), as another process on
the machine may: on a folder of a tmpfs of its own under FOLDER, so on no tree's file system.

Usage: churn.py FOLDER
"""

import ctypes
import os
import signal
import sys
import time

MNT_DETACH = 2


def main():
    libc = ctypes.CDLL(None, use_errno=True)
    base = os.path.abspath(sys.argv[1])
    os.makedirs(base, exist_ok=True)
    if libc.mount(b"churn", base.encode(), b"tmpfs", 0, b"size=1m") != 0:
        sys.exit(f"churn: cannot mount on {base}: {os.strerror(ctypes.get_errno())}")
    point = os.path.join(base, "x")
    os.mkdir(point)
    stopped = []
    signal.signal(signal.SIGTERM, lambda *_: stopped.append(True))
    rounds = 0
    while not stopped:
        if libc.mount(b"churn", point.encode(), b"tmpfs", 0, b"size=1m") == 0:
            libc.umount2(point.encode(), 0)
            rounds += 1
        time.sleep(0.01)
    libc.umount2(base.encode(), MNT_DETACH)
    print(f"mount churn: {rounds} mounts and unmounts of a tmpfs under {base}")


if __name__ == "__main__":
    main()
