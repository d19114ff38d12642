"""The DOS machines' command line (machine.py beside tarn_run.py): a batch
run on one machine for scripts and tarn-run, and the catalogue for CMake
and people."""

import argparse
import json
import os
import signal
import sys

from .catalogue import CAPABILITIES, NAMES, get, listing, summary
from .files import ROOT
from .run import Floppy, Unavailable

# machine.py's exit status when the machine restarted during the run, and
# its line on standard error for each disk that DOS left full.
RESTARTED = 3
FULL = "machine.py: full disk"
# Its line on standard error for each entry that DOS left damaged, which
# did not come back: the drive, the entry's path and why.
DAMAGED = "machine.py: damaged entry"


def main():
    """machine.py [--machine NAME] [--build DIR] [--timeout SECONDS]
    [--folder LETTER=DIR]... [--floppy LETTER=IMAGE]... [--c-list LIST]
    C_DIR < commands
    machine.py --summary [--build DIR]
    machine.py --list
    machine.py --machine NAME --field KEY

    Runs the commands (one a line, "@RC FILE" as above) on the machine with
    C_DIR as C:, for scripts.  With --c-list (a machine whose C: is a disk
    made for the run), C: holds what LIST names instead (listed_tree.py),
    and the run leaves C:'s disk and LIST's answer in C_DIR.  With --stream
(a machine whose C: is a disk made for the run), what DOS sends to its
second serial port (COM2) goes into PATH (a FIFO) as it comes.  Exit status 0 when the batch ran to its end,
    1 when it did not (124 when it did not within the time limit, 3 when the
    machine restarted; first, one line "machine.py: full disk D:" for each
    disk that DOS left full, fat_disk.copy_out's sense, and one line
    "machine.py: damaged entry C:\\PATH (why)" for each entry that DOS left
    damaged, which did not come back), 77 when
    the machine cannot run here (one line says why), 2 on bad usage.
    --summary prints one line: the machines that can run here and the ones
    that cannot, with why.  --list prints every machine's capabilities as
    JSON (name: {title, family, shell...}), --field one of them as text,
    for scripts and CMake, which know the machines only from here."""
    parser = argparse.ArgumentParser(prog="machine.py", description="Run DOS commands on a DOS machine.")
    parser.add_argument("--machine", choices=NAMES, default=NAMES[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--folder", action="append", default=[], metavar="LETTER=DIR")
    parser.add_argument("--floppy", action="append", default=[], metavar="LETTER=IMAGE")
    parser.add_argument("--c-list", metavar="LIST", help="C: holds what LIST names (listed_tree.py)")
    parser.add_argument("--stream", metavar="PATH", help="COM2 writes into PATH (a FIFO)")
    parser.add_argument("--summary", action="store_true", help="which machines can run here, in one line")
    parser.add_argument("--list", action="store_true", help="every machine and its capabilities, as JSON")
    parser.add_argument("--field", metavar="KEY", help="one capability of --machine, as text")
    parser.add_argument("c_dir", nargs="?")
    options = parser.parse_args()
    if options.summary:
        print(summary(os.path.abspath(options.build)))
        return 0
    if options.list:
        print(json.dumps(listing(os.path.abspath(options.build)), indent=1))
        return 0
    if options.field:
        value = listing(os.path.abspath(options.build))[options.machine].get(options.field)
        if value is None:
            parser.error("no capability %s (%s)" % (options.field, ", ".join(CAPABILITIES)))
        print(str(value).lower() if isinstance(value, bool) else value)
        return 0
    if options.c_dir is None:
        parser.error("C_DIR is missing")
    try:
        machine = get(options.machine, os.path.abspath(options.build))
    except Unavailable as why:
        print("%s: %s" % (options.machine, why), file=sys.stderr)
        return 77
    pairs = lambda items: dict(item.split("=", 1) for item in items)
    floppies = {letter: Floppy(os.path.abspath(image)) for letter, image in pairs(options.floppy).items()}
    folders = {letter: os.path.abspath(path) for letter, path in pairs(options.folder).items()}
    if os.getpgrp() == os.getpid():
        # Started as a process group of its own (tarn-run does so): SIGTERM
        # ends the whole group, DOSBox or QEMU with it.
        signal.signal(signal.SIGTERM, lambda *_: os.killpg(0, signal.SIGKILL))
    commands = [line.rstrip("\r\n") for line in sys.stdin]
    try:
        listed = {"c_list": os.path.abspath(options.c_list)} if options.c_list else {}
        if options.stream:
            listed["stream"] = os.path.abspath(options.stream)
        if listed and not machine.copies_folder:
            raise ValueError("--c-list and --stream need a machine whose C: is a disk made for the run")
        result = machine.run(os.path.abspath(options.c_dir), commands, folders, floppies, options.timeout, **listed)
    except (ValueError, Unavailable) as why:
        # What the folders hold or ask cannot go to this machine.
        print("machine.py: %s" % why, file=sys.stderr)
        return 2
    for letter in result.full:
        print("%s %s:" % (FULL, letter), file=sys.stderr)
    for letter, entries in sorted(result.damaged.items()):
        for shown, why in entries:
            print("%s %s:%s (%s)" % (DAMAGED, letter, shown, why), file=sys.stderr)
    if not result.finished:
        print("machine.py: " + result.message, file=sys.stderr)
        return 124 if result.timed_out else RESTARTED if result.restarted else 1
    return 0
