#!/usr/bin/env python3
"""machine.py - runs DOS commands on one of the DOS machines (dosmachine),
or tells what they are: machine.py --help.  It lives beside tarn_run.py so
that Python finds the dosmachine package next to it, as tarn-run does."""

from dosmachine.machine_command import main

if __name__ == "__main__":
    raise SystemExit(main())
