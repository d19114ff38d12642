"""The last step of a run: what it left, read back (a Left): the output
file the request names, copied into --keep with the request and its batch
file, and what the batch left on D: (the helper's status, the exit code,
EXITREC's last program, the screen), or how the machine was stopped; and
that as decide() takes it (ran(), a verdict.Ran)."""

import os
import shutil
from dataclasses import dataclass, replace
from typing import Optional, Tuple

from dosmachine.files import read
from . import d_drive, helper_output as results, helper_screen as screen, output_file
from .dos_paths import dos_file
from .folder_changes import Report
from .live_output import LiveOutput
from .output_file import OutputFile
from .verdict import Ran, Stop, signal_name


@dataclass(frozen=True)
class Left:
    """What the run left: the request's fields and whether it is ours;
    the entries DOS left damaged, as (letter, Damaged); the carry-back's
    report and the signal that came while it ran; the output file; the
    drives DOS left full ("C:"); whether the machine was stopped (at the
    time-out, or with a drive full) or restarted, which keep the folder
    without DOS's changes; the helper's status (None when the batch did
    not get that far), the exit code caught in DOS and whether D:\\CODE.TXT
    was there, a number or not; what EXITREC noted; the screen's rows; and
    what showed the output as it was written."""
    fields: Optional[dict]
    ours: bool
    damaged: Tuple[tuple, ...]
    folder_report: Optional[Report]
    signalled: Optional[int]
    output: Optional[OutputFile]
    full: Tuple[str, ...]
    timed_out: bool = False
    stopped_full: bool = False  # where DOSBox's drive outgrew its room
    restarted: bool = False
    helper_status: Optional[int] = None
    exit_code: Optional[int] = None
    code_written: bool = False
    last_program: Optional[results.LastProgram] = None
    screen_rows: Tuple[bytes, ...] = ()
    live: Optional[LiveOutput] = None
    left_out: Tuple[tuple, ...] = ()  # the survey's names left out of C:, with why


def output_left(options, staged, collected):
    """The output file the request names (an output_file.OutputFile, None
    where there is none), with the request, its batch file and the output
    file copied into --keep; closes C:'s disk."""
    fields, disk = staged.fields, collected.disk
    drives = {b"C": disk if disk is not None else staged.c_drive, b"D": staged.drive}
    output = dos_file(fields["OutputFile"], drives) if fields else None
    batch = dos_file(fields["BatchFile"], drives) if fields else None
    if options.keep is not None:
        try:
            shutil.copy(options.request or staged.request, options.keep)
            for found in [file for file in (batch, output) if file is not None]:
                with open(os.path.join(options.keep, found.name), "wb") as kept:
                    for block in found.blocks():
                        kept.write(block)
        except OSError as error:
            raise Stop("output-error", "cannot keep the files in %s: %s" % (options.keep, error.strerror))
    # One on C:'s disk is read before the disk closes, as far as tarn-run
    # reads it.
    if output is not None:
        output = OutputFile.opened(output.path) if output.path is not None else \
            output_file.copied(output.blocks(), output.size, os.path.join(staged.work, "output"))
    if disk is not None:
        disk.close()
    return output


def read_back(options, machine, staged, ended, collected, carried):
    """The Left: the output file, and the helper's status, the exit code,
    the last program and the screen that the batch left on D:, or how the
    machine was stopped."""
    output = output_left(options, staged, collected)
    drive = staged.drive
    status = read(os.path.join(drive, d_drive.STATUS), results.NUMBER_BYTES + 1)
    # Drives DOS left without room.
    full = tuple("%s:" % letter for letter in collected.full)
    left = Left(staged.fields, staged.ours, collected.damaged, carried.report, carried.signalled, output, full,
                live=staged.live, left_out=tuple(staged.manifest.left_out))
    if ended.timed_out or ended.stopped_full:
        # The machine was stopped before the command's end: nothing more
        # of the run is read, and nothing came back.
        return replace(left, timed_out=ended.timed_out, stopped_full=not ended.timed_out,
                       restarted=ended.restarted and ended.timed_out)
    # A machine that restarted left no status and no screen: what the
    # output file holds says how far the run got.
    if not ended.finished and not ended.restarted:
        raise Stop("machine-failed", "the DOS machine %s failed: %s" % (options.machine.name, ended.message))
    # What the batch wrote on D: is read as DOS left it: the command may
    # have written there too.
    code = read(os.path.join(drive, d_drive.EXIT_CODE), results.NUMBER_BYTES + 1)
    last = results.LastProgram(read(os.path.join(drive, d_drive.LAST_PROGRAM), results.NUMBER_BYTES + 1),
                               options.processor.upper() == machine.shell.upper())
    dump = read(os.path.join(drive, d_drive.SCREEN), d_drive.SCREEN_BYTES) or b""
    return replace(left, restarted=ended.restarted,
                   helper_status=results.exit_number(status) if not ended.restarted else None,
                   exit_code=results.exit_number(code), code_written=code is not None, last_program=last,
                   screen_rows=tuple(screen.screen_rows(dump, staged.ours)))


def ran(options, left):
    """What the run left as decide() takes it (a verdict.Ran)."""
    output = results.Output(left.output, left.fields) if left.output is not None and left.fields else None
    fields, report, last = left.fields or {}, left.folder_report, left.last_program
    rows = list(left.screen_rows)
    return Ran(
        timed_out=left.timed_out, stopped_full=left.stopped_full, restarted=left.restarted,
        helper_status=left.helper_status, exit_code=left.exit_code, code_written=left.code_written, ours=left.ours,
        processor=fields.get("CommandProcessor", b""), output_name=fields.get("OutputFile", b""),
        request=options.request, output_there=output is not None,
        written_by_helper=output is not None and output.written_by_helper,
        command_unknown=output is not None and output.command_unknown(),
        helper_failure=output.helper_failure() if output is not None else None,
        late_failure=results.late_failure(left.helper_status, output) if output is not None else None,
        over=output is not None and output.file.over,
        rejection=screen.rejection(rows, left.helper_status),
        unopened=screen.unopened_output(rows),
        output_device=results.device_name(fields.get("OutputFile", b"")),
        last_answered=last is not None and last.answered, last_code=last.code if last is not None else None,
        last_shell=last is not None and last.shell,
        left_on_screen=bool(screen.left_on_screen(rows, left.fields)),
        damaged=tuple("DOS left a damaged entry, not carried back: %s:%s (%s)" % (letter, entry.shown(), entry.why)
                      for letter, entry in left.damaged),
        moved=report.moved if report is not None else None,
        failures=tuple(report.failures) if report is not None else (),
        conflicts=tuple(report.conflicts) if report is not None else (),
        notes=tuple(report.notes) if report is not None else (),
        full=left.full, carry_signal=signal_name(left.signalled) if left.signalled is not None else None,
        screen=options.screen, timeout_text=options.timeout_text, words=options.words,
        redirection_to_screen=options.machine.redirection_to_screen, drops_pipes=options.machine.drops_pipes)
