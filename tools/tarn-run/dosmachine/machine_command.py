"""The DOS machines' command line (machine.py beside tarn_run.py): a batch
run on one machine for scripts and tarn-run, and the catalogue for CMake
and people."""

import argparse
import json
import os
import signal
import sys
import traceback

from .catalogue import CAPABILITIES, NAMES, get, listing, summary
from .files import ROOT
from .run import MACHINE, UNAVAILABLE, USAGE, Floppy, Result, Unavailable, write_result
from .sandbox import NoSandbox
from . import resume, steps

# machine.py's exit status when the machine restarted during the run, or
# something in DOS powered it off before the batch's end.
RESTARTED = 3


def main():
    """machine.py [--machine NAME] [--build DIR] [--timeout SECONDS]
    [--folder LETTER=DIR]... [--floppy LETTER=IMAGE]... [--c-list LIST]
    [--result FILE] [--no-sandbox] [--stream PATH] C_DIR < commands
    machine.py --summary [--build DIR]
    machine.py --list
    machine.py --machine NAME --field KEY

    Runs the commands (one a line, "@RC FILE" as above) on the machine with
    C_DIR as C:, for scripts.  With --c-list (a machine whose C: is a disk
    made for the run), C: holds what LIST names instead (listed_tree.py),
    and the run leaves C:'s disk, unchecked, and LIST's answer in C_DIR
    (the result then says nothing of C:, whose reader checks it).  --result
    writes how the run ended into FILE as JSON, the fields of run.Result
    (read_result reads it back; tarn-run does), also when the run did not
    happen (failure "usage", "unavailable" or "machine" with its message).
    With --stream (a machine whose C: is a disk made for the run), what DOS
    sends to its second serial port (COM2) goes into PATH (a FIFO) as it
    comes.  Exit status 0 when the batch ran to its end,
    1 when it did not (124 when it did not within the time limit, 3 when the
    machine restarted or was powered off before the batch's end), 77 when
    the machine cannot run here (so too when its box, sandbox.py, cannot
    be made; --no-sandbox runs it without), 2 on bad usage.  Standard error says
    the same for a person, from the result: one line "machine.py: full
    disk D:" for each disk that DOS left full (disk_files.copy_out's sense),
    one line "machine.py: damaged entry C:\\PATH (why)" for each entry
    that DOS left damaged, which did not come back, then the message of a
    run that did not finish.
    A QEMU machine starts from its DOS saved after the boot (resume.py),
    or with --cold or TARN_COLD=1 boots it.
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
    parser.add_argument("--result", metavar="FILE", help="how the run ended, as JSON (run.Result)")
    parser.add_argument("--no-sandbox", action="store_true",
                        help="run the emulator without its box: with the network and every file and device the user"
                        " can reach")
    parser.add_argument("--stream", metavar="PATH", help="COM2 writes into PATH (a FIFO)")
    parser.add_argument("--cold", action="store_true",
                        help="boot a QEMU machine's DOS, not start from its saved state (as %s=1)" % resume.COLD)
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
    steps.mark("machine.py-main")
    if options.cold:
        os.environ[resume.COLD] = "1"
    result = run(options)
    if options.result:
        write_result(result, options.result)
    for line in lines(result):
        print(line, file=sys.stderr)
    if result.finished:
        return 0
    return {USAGE: 2, UNAVAILABLE: 77}.get(result.failure) or (
        124 if result.timed_out else RESTARTED if result.restarted else 1)


def run(options):
    """The run that the command line asks for, as a Result, whatever
    kept it from happening too."""
    try:
        machine = get(options.machine, os.path.abspath(options.build), not options.no_sandbox)
    except (Unavailable, NoSandbox) as why:
        return Result(finished=False, failure=UNAVAILABLE, message="%s: %s" % (options.machine, why))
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
        return machine.run(os.path.abspath(options.c_dir), commands, folders, floppies, options.timeout, **listed)
    except (ValueError, Unavailable) as why:
        # What the folders hold or ask cannot go to this machine.
        return Result(finished=False, failure=USAGE, message=str(why))
    except OSError as error:
        return Result(finished=False, failure=MACHINE, message=str(error))
    except Exception as error:
        # A fault of the machine's own code: its traceback for a person,
        # its words in the result.
        traceback.print_exc()
        return Result(finished=False, failure=MACHINE, message="internal error: %r" % error)


def lines(result):
    """The result for a person, one line each: the drives DOS left full,
    the entries it left damaged, why the run did not finish."""
    said = ["machine.py: full disk %s:" % letter for letter in result.full]
    said += ["machine.py: damaged entry %s:%s (%s)" % (letter, entry.shown(), entry.why)
             for letter, entries in sorted(result.damaged.items()) for entry in entries]
    if not result.finished:
        said.append(result.message if result.failure == UNAVAILABLE else "machine.py: " + result.message)
    return said
