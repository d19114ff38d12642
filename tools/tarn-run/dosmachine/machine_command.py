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
from .protocol import MACHINE, UNAVAILABLE, USAGE, MachineRequest, Result, add_arguments, write_result
from .run import Floppy, Unavailable
from .sandbox import NoSandbox
from . import resume, steps

# machine.py's exit status when the machine restarted during the run, or
# something in DOS powered it off before the batch's end.
RESTARTED = 3


def main():
    """machine.py [--machine NAME] [--build DIR] [--timeout SECONDS]
    [--folder LETTER=DIR]... [--floppy LETTER=IMAGE]... [--c-list LIST]
    [--result FILE] [--no-sandbox] [--stream PATH] [--tools LIST]... C_DIR
    < commands
    machine.py --summary [--build DIR]
    machine.py --list
    machine.py --machine NAME --field KEY

    Runs the commands (one a line, "@RC FILE" as above) on the machine with
    C_DIR as C:, for scripts.  With --c-list (a machine whose C: is a disk
    made for the run), C: holds what LIST names instead (listed_tree.py),
    and the run leaves C:'s disk, unchecked, and LIST's answer in C_DIR
    (the result then says nothing of C:, whose reader checks it).  --result
    writes how the run ended into FILE as JSON, the fields of protocol.Result
    (read_result reads it back; tarn-run does), also when the run did not
    happen (failure "usage", "unavailable" or "machine" with its message).
    With --stream (a machine whose C: is a disk made for the run), what DOS
    sends to its second serial port (COM2) goes into PATH (a FIFO) as it
    comes.  Each --tools (a list of a toolchain folder, as --c-list) is a
    drive of its own after the others, which the run cannot change
    (tools_disk.py), its root and its BIN folder first on PATH.
    Exit status 0 when the batch ran to its end,
    1 when it did not (124 when it did not within the time limit, 3 when the
    machine restarted or was powered off before the batch's end), 77 when
    the machine cannot run here (so too when its box, sandbox.py, cannot
    be made; --no-sandbox runs it without), 2 on bad usage.  Standard error says
    the same for a person, from the result: one line "machine.py: full
    disk D:" for each disk that DOS left full (disk_files.copy_out's sense),
    one line "machine.py: damaged entry C:\\PATH (why)" for each entry
    that DOS left damaged, which did not come back, one line
    "machine.py: writes to the toolchain drive E: were dropped" for each
    such drive that DOS wrote to, then the message of a run that did not
    finish.
    A QEMU machine starts from its DOS saved after the boot (resume.py),
    or with --cold or TARN_COLD=1 boots it.
    --summary prints one line: the machines that can run here and the ones
    that cannot, with why.  --list prints every machine's capabilities as
    JSON (name: {title, family, shell...}), --field one of them as text,
    for scripts and CMake, which know the machines only from here."""
    parser = argparse.ArgumentParser(prog="machine.py", description="Run DOS commands on a DOS machine.")
    add_arguments(parser, NAMES)  # the request's (protocol.MachineRequest)
    parser.add_argument("--summary", action="store_true", help="which machines can run here, in one line")
    parser.add_argument("--list", action="store_true", help="every machine and its capabilities, as JSON")
    parser.add_argument("--field", metavar="KEY", help="one capability of --machine, as text")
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
    request = MachineRequest.from_options(options)
    if request.cold:
        os.environ[resume.COLD] = "1"
    result = run_request(request)
    if request.result:
        write_result(result, request.result)
    for line in lines(result):
        print(line, file=sys.stderr)
    if result.finished:
        return 0
    return {USAGE: 2, UNAVAILABLE: 77}.get(result.failure) or (
        124 if result.timed_out else RESTARTED if result.restarted else 1)


def run_request(request):
    """The run that the request (a protocol.MachineRequest) asks for, as a
    Result, whatever kept it from happening too."""
    try:
        machine = get(request.machine, os.path.abspath(request.build), not request.no_sandbox)
    except (Unavailable, NoSandbox) as why:
        return Result(failure=UNAVAILABLE, message="%s: %s" % (request.machine, why))
    floppies = {letter: Floppy(os.path.abspath(image)) for letter, image in dict(request.floppies).items()}
    folders = {letter: os.path.abspath(path) for letter, path in dict(request.folders).items()}
    if os.getpgrp() == os.getpid():
        # Started as a process group of its own (tarn-run does so): SIGTERM
        # ends the whole group, DOSBox or QEMU with it.
        signal.signal(signal.SIGTERM, lambda *_: os.killpg(0, signal.SIGKILL))
    commands = [line.rstrip("\r\n") for line in sys.stdin]
    try:
        listed = {"c_list": os.path.abspath(request.c_list)} if request.c_list else {}
        if request.stream:
            listed["stream"] = os.path.abspath(request.stream)
        if request.tools:
            listed["tools"] = [os.path.abspath(path) for path in request.tools]
        if listed and not machine.copies_folder:
            raise ValueError("--c-list, --stream and --tools need a machine whose C: is a disk made for the run")
        return machine.run(os.path.abspath(request.c_dir), commands, folders, floppies, request.timeout, **listed)
    except (ValueError, Unavailable) as why:
        # What the folders hold or ask cannot go to this machine.
        return Result(failure=USAGE, message=str(why))
    except OSError as error:
        return Result(failure=MACHINE, message=str(error))
    except Exception as error:
        # A fault of the machine's own code: its traceback for a person,
        # its words in the result.
        traceback.print_exc()
        return Result(failure=MACHINE, message="internal error: %r" % error)


def lines(result):
    """The result for a person, one line each: the drives DOS left full,
    the entries it left damaged, why the run did not finish."""
    said = ["machine.py: full disk %s:" % letter for letter in result.full]
    said += ["machine.py: damaged entry %s:%s (%s)" % (letter, entry.shown(), entry.why)
             for letter, entries in sorted(result.damaged.items()) for entry in entries]
    said += ["machine.py: writes to the toolchain drive %s: were dropped" % letter for letter in result.tools_written]
    if not result.finished:
        said.append(result.message if result.failure == UNAVAILABLE else "machine.py: " + result.message)
    return said
