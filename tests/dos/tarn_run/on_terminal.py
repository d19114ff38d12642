#!/usr/bin/env python3
"""Runs a command with its standard output a pseudo-terminal, so that it
sees a terminal (isatty), and passes on byte for byte what the terminal
got: raw mode keeps LF from becoming CR LF. Standard input and error stay
as they are; the exit status is the command's.

    on_terminal.py COMMAND [ARG...]"""

import os
import subprocess
import sys
import tty

controller, terminal = os.openpty()
tty.setraw(terminal)
child = subprocess.Popen(sys.argv[1:], stdout=terminal)
os.close(terminal)
while True:
    try:
        chunk = os.read(controller, 65536)
    except OSError:  # EIO: the last writer has closed the terminal
        break
    if not chunk:
        break
    while chunk:
        chunk = chunk[os.write(1, chunk):]
sys.exit(child.wait())
