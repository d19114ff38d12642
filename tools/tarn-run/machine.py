#!/usr/bin/env python3
"""machine.py - runs DOS commands on one of the DOS machines (dosmachine),
or tells what they are: machine.py --help.  It lives beside tarn_run.py so
that Python finds the dosmachine package next to it, as tarn-run does."""

import os
import sys

# The package's compiled modules go where tarn-run keeps its own (the
# launcher's -X pycache_prefix), never into the source tree; with no home
# to hold them, nowhere.
if sys.pycache_prefix is None:
    home = os.environ.get("XDG_CACHE_HOME") or (os.path.join(os.environ["HOME"], ".cache")
                                                if os.environ.get("HOME") else None)
    if home:
        sys.pycache_prefix = os.path.join(home, "tarn-run", "python")
    else:
        sys.dont_write_bytecode = True

from dosmachine.machine_command import main  # noqa: E402

if __name__ == "__main__":
    raise SystemExit(main())
