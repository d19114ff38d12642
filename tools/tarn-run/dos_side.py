"""What tarn-run shares with the tests' DOS machines (tests/dos): the
machines themselves, which names DOS holds, their disks, how an exit code
is found in DOS, and TRQ files."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))),
                                "tests", "dos"))
import dos_names  # noqa: E402,F401
import errorlevel  # noqa: E402,F401
import fat_disk  # noqa: E402,F401
import host_tree  # noqa: E402,F401
import machine as machines  # noqa: E402,F401
import trq_file  # noqa: E402,F401
