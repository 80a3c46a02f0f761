#!/usr/bin/python3
"""What Orca speaks, as in orca_check.py, with no window manager: only the program then gives a
window the focus back when a box or a window closes.

Usage: orca_bare_check.py PROGRAM [WORKDIR]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import orca_check

if __name__ == "__main__":
    sys.exit(orca_check.main(window_manager=False))
