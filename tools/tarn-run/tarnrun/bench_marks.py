"""The marks of bench/tarn-run-speed --breakdown, hooked in between the
steps of a run (pipeline.py) and not in them: with TARN_STEPS in the
environment (dosmachine/steps.py) each step's time goes into its file,
and the staged batch and exit code batch get a mark in DOS before each of
their lines; without it nothing is written and the batch is as ever."""

import os
from dataclasses import replace

from dosmachine import steps
from . import d_drive

mark = steps.mark


def staged(staged, machine):
    """The Staged with its batch marked in DOS line by line, and D:'s exit
    code batch marked where it starts (mark 99: it runs within the
    helper's line)."""
    if not steps.PATH:
        return staged
    exit_code_batch = os.path.join(staged.drive, d_drive.EXIT_CODE_BATCH + ".BAT")
    with open(exit_code_batch, "rb") as file:
        lines = file.read()
    with open(exit_code_batch, "wb") as file:
        file.write(steps.dos_mark(d_drive.EXIT_CODE_BATCH, machine.has_console, 99).encode() + b"\r\n" + lines)
    lines = staged.batch.splitlines()
    return replace(staged, batch="\n".join(lines[:1] + steps.dos_marks(lines[1:], machine.has_console)) + "\n")


def machine_ended(staged):
    """Marks the machine's end, and on DOSBox the times of the file marks
    that the batch left on D:."""
    mark("machine.py-ended")
    steps.file_marks(staged.drive)
