"""tarn-run: does what the TARN editor does from Linux. It writes a
request, has TARNDOS.COM run one DOS command on a DOS machine (DOSBox, or
a real DOS kernel in QEMU) and prints the output file; the exit status
says how the command ended."""

import signal

# Every signal that ends a process by default ends tarn-run cleanly, as
# SIGTERM does: its machine ended, its folder removed. Not among them:
# those that a fault of the process itself raises (SIGSEGV, SIGBUS,
# SIGILL, SIGFPE, SIGTRAP, SIGSYS), which no handler can let go on, and
# SIGPIPE and SIGXFSZ, which Python ignores so that the write fails
# instead (a reader gone: BROKEN_PIPE). They wait until the handlers are
# in place; before that nothing is made to clean up (and the launcher
# ignores SIGINT, SIGTERM and SIGHUP while Python starts, so that a
# keyboard interrupt is not taken for a fault of Python's).
SIGNALS = tuple(getattr(signal, name) for name in (
    "SIGHUP", "SIGINT", "SIGQUIT", "SIGABRT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGTERM", "SIGSTKFLT",
    "SIGIO", "SIGPWR", "SIGVTALRM", "SIGPROF", "SIGXCPU") if hasattr(signal, name)) + \
    tuple(range(signal.SIGRTMIN, signal.SIGRTMAX + 1))
signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)
for signum in SIGNALS:
    signal.signal(signum, signal.SIG_DFL)

import errno  # noqa: E402
import os  # noqa: E402
import shutil  # noqa: E402
import sys  # noqa: E402
from dataclasses import dataclass, field, replace  # noqa: E402
from typing import Optional  # noqa: E402

import dosmachine as machines  # noqa: E402
from dosmachine import steps  # noqa: E402
from dosmachine.files import read  # noqa: E402
from tarnrun import bench_marks, d_drive, folder_changes, output_file, trq_request as trq  # noqa: E402
from tarnrun import run_results as results  # noqa: E402
from tarnrun.cleanup import Cleanup, Interrupted  # noqa: E402
from tarnrun.command_line import UsageError, help_text, parse  # noqa: E402
from tarnrun.dos_paths import dos_file  # noqa: E402
from tarnrun.helper_build import BUILD, ROOT, build  # noqa: E402
from tarnrun.helper_version import banner_version  # noqa: E402
from tarnrun.live_output import LiveOutput  # noqa: E402
from tarnrun.carry_back import carry_back  # noqa: E402
from tarnrun.collect import collect  # noqa: E402
from tarnrun.run_machine import run_machine  # noqa: E402
from tarnrun.stage import dos_texts, stage  # noqa: E402
from tarnrun.output_file import OutputFile  # noqa: E402
from tarnrun.presenter import StandardError, StandardOutput, present, show  # noqa: E402
from tarnrun.verdict import Outcome, Ran, Stop, decide  # noqa: E402


@dataclass
class Run:
    """What one run on the DOS machine left: the request's fields, the
    helper's status (None when the batch did not get that far), the exit
    code caught in DOS, the output file and the screen; the entries DOS
    left damaged, the carry-back's report, the drives DOS left full;
    whether the machine was stopped (at the time-out, or with a drive
    full) or restarted, which keep the folder without DOS's changes."""
    fields: Optional[dict]
    ours: bool
    damaged: list
    folder_report: Optional[folder_changes.Report]
    signalled: Optional[int]
    output: Optional[OutputFile]
    full: list
    timed_out: bool = False
    stopped_full: bool = False  # where DOSBox's drive outgrew its room
    restarted: bool = False
    helper_status: Optional[int] = None
    exit_code: Optional[int] = None
    code_written: bool = False  # D:\CODE.TXT was there, a number or not
    last_program: Optional[results.LastProgram] = None
    screen_rows: list = field(default_factory=list)
    live: Optional[LiveOutput] = None  # the output shown as it was written


def run_on_machine(options, machine, cleanup, layout, out):
    """One run of the command on the DOS machine, as its steps; out is
    where the output shows as it is written."""
    staged = bench_marks.staged(stage(options, machine, cleanup, layout), machine)
    try:
        bench_marks.mark("machine.py-started")
        ended = run_machine(options, machine, staged, cleanup, out)
        bench_marks.machine_ended(staged)
        collected = collect(staged, machine, ended)
        carried = carry_back(staged, machine, cleanup, ended, collected)
        bench_marks.mark("carried-back")
    finally:
        staged.manifest.close()
    output = files_left(options, staged, collected)
    run = what_ended(options, machine, staged, ended, collected, carried, output)
    run.live = staged.live
    steps.mark("run-read")
    return run


def files_left(options, staged, collected):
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


def what_ended(options, machine, staged, ended, collected, carried, output):
    """The Run: the helper's status, the exit code, the last program and
    the screen that the batch left on D:, or how the run was stopped."""
    drive = staged.drive
    status = read(os.path.join(drive, d_drive.STATUS), results.NUMBER_BYTES + 1)
    # Drives DOS left without room.
    full = ["%s:" % letter for letter in collected.full]
    run = Run(staged.fields, staged.ours, list(collected.damaged), carried.report, carried.signalled, output,
              full)
    if ended.timed_out or ended.stopped_full:
        # The machine was stopped before the command's end: nothing more
        # of the run is read, and nothing came back.
        run.timed_out, run.stopped_full = ended.timed_out, not ended.timed_out
        run.restarted = ended.restarted and ended.timed_out
        return run
    # A machine that restarted left no status and no screen: what the
    # output file holds says how far the run got.
    run.restarted = ended.restarted
    if not ended.finished and not run.restarted:
        raise Stop("machine-failed", "the DOS machine %s failed: %s" % (options.machine.name, ended.message))
    # What the batch wrote on D: is read as DOS left it: the command may
    # have written there too.
    run.helper_status = results.exit_number(status) if not run.restarted else None
    code = read(os.path.join(drive, d_drive.EXIT_CODE), results.NUMBER_BYTES + 1)
    run.exit_code, run.code_written = results.exit_number(code), code is not None
    run.last_program = results.LastProgram(read(os.path.join(drive, d_drive.LAST_PROGRAM),
                                                results.NUMBER_BYTES + 1),
                                           options.processor.upper() == machine.shell.upper())
    run.screen_rows = results.screen_rows(read(os.path.join(drive, d_drive.SCREEN), d_drive.SCREEN_BYTES) or b"",
                                          staged.ours)
    return run


def signal_name(signum):
    """SIGINT, SIGRTMIN+3: a signal as kill -l names it."""
    try:
        return signal.Signals(signum).name
    except ValueError:
        return "SIGRTMIN+%d" % (signum - signal.SIGRTMIN)


def what_ran(options, run):
    """The run as decide() takes it (a verdict.Ran): what the batch, the
    output file, the screen and the carry-back left, as read."""
    output = results.Output(run.output, run.fields) if run.output is not None and run.fields else None
    fields, report, last = run.fields or {}, run.folder_report, run.last_program
    return Ran(
        timed_out=run.timed_out, stopped_full=run.stopped_full, restarted=run.restarted,
        helper_status=run.helper_status, exit_code=run.exit_code, code_written=run.code_written, ours=run.ours,
        processor=fields.get("CommandProcessor", b""), output_name=fields.get("OutputFile", b""),
        request=options.request, output_there=output is not None,
        written_by_helper=output is not None and output.written_by_helper,
        command_unknown=output is not None and output.command_unknown(),
        helper_failure=output.helper_failure() if output is not None else None,
        late_failure=results.late_failure(run.helper_status, output) if output is not None else None,
        over=output is not None and output.file.over,
        rejection=results.rejection(run.screen_rows, run.helper_status),
        unopened=results.unopened_output(run.screen_rows),
        output_device=results.device_name(fields.get("OutputFile", b"")),
        last_answered=last is not None and last.answered, last_code=last.code if last is not None else None,
        last_shell=last is not None and last.shell,
        left_on_screen=bool(results.left_on_screen(run.screen_rows, run.fields)),
        damaged=tuple("DOS left a damaged entry, not carried back: %s:%s (%s)" % (letter, entry.shown(), entry.why)
                      for letter, entry in run.damaged),
        moved=report.moved if report is not None else None,
        failures=tuple(report.failures) if report is not None else (),
        conflicts=tuple(report.conflicts) if report is not None else (),
        notes=tuple(report.notes) if report is not None else (),
        full=tuple(run.full), carry_signal=signal_name(run.signalled) if run.signalled is not None else None,
        screen=options.screen, timeout_text=options.timeout_text, words=options.words)


def run_tarn(argv, cleanup):
    try:
        os.fstat(1)
    except OSError as error:
        raise Stop("output-error", "cannot write standard output: %s" % error.strerror)
    try:
        catalogue = machines.catalogue(BUILD)
        options = parse(argv, catalogue)
        if options.help:
            sys.stdout.write(help_text(catalogue))
            return Outcome(done=True)
        if options.version:
            with open(os.path.join(ROOT, "tools", "VERSION")) as file:
                sys.stdout.write("tarn-run %s (TARNDOS %s)\n" % (file.read().strip(), banner_version()))
            return Outcome(done=True)
    except UsageError as error:
        raise Stop("usage", str(error))
    if options.keep is not None:
        try:
            os.makedirs(options.keep, exist_ok=True)
            if not os.access(options.keep, os.W_OK | os.X_OK):
                read_only = os.statvfs(options.keep).f_flag & os.ST_RDONLY
                raise PermissionError(errno.EROFS if read_only else errno.EACCES,
                                      os.strerror(errno.EROFS if read_only else errno.EACCES))
        except OSError as error:
            raise Stop("output-error", "cannot keep the files in %s: %s" % (options.keep, error.strerror))

    steps.mark("tarn-run-main")
    failure = build(cleanup, options.machine.name)
    steps.mark("build-checked")
    if failure:
        raise Stop("failed", failure)
    layout = trq.layout(os.path.join(BUILD, "trq"))
    if options.request is None:
        try:
            dos_texts(options, layout, options.machine)
        except UsageError as error:
            raise Stop("usage", str(error))
    try:
        machine = machines.get(options.machine.name, BUILD, not options.no_sandbox)
    except machines.Unavailable as why:
        raise Stop("machine-failed", "the DOS machine %s cannot run here: %s" % (options.machine.name, why))
    except machines.NoSandbox as why:
        raise Stop("failed", str(why))
    if options.processor is None:
        options = replace(options, processor=machine.shell)
    if options.raw and os.isatty(1):
        # Raw code page 437 can hold what a UTF-8 terminal reads as C1
        # controls (C2h 9Dh is OSC): a terminal gets the output converted
        # and filtered; --raw is for a pipe or a file.
        options = replace(options, raw=False)
    out = StandardOutput()
    try:
        run = run_on_machine(options, machine, cleanup, layout, out)
        outcome = Outcome(ran=what_ran(options, run))
        show(options, run, decide(outcome), out)
    finally:
        out.flush()
    steps.mark("shown")
    return outcome


def main():
    # Arguments as UTF-8 whatever the locale; a byte that is not UTF-8
    # stays recognisable (surrogateescape) for the error.
    argv = [os.fsencode(arg).decode("utf-8", "surrogateescape") for arg in sys.argv[1:]]
    cleanup = Cleanup(SIGNALS)
    if sys.stderr is not None:
        sys.stderr = StandardError(sys.stderr)
    try:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, SIGNALS)
        # What a killed run's carry-back left half-written in a user's
        # folder goes first; the journal that names it is in its folder.
        cleanup.sweep(folder_changes.Journal.clean)
        outcome = run_tarn(argv, cleanup)
        sys.stdout.flush()
    except Stop as stop:
        outcome = Outcome(stop=stop.kind, message=stop.message)
    except Interrupted as interrupted:
        outcome = Outcome(signal=interrupted.signum)
    except BrokenPipeError:
        outcome = Outcome(broken_pipe=True)
    except OSError as error:
        outcome = Outcome(stop="output-error", message="cannot write standard output: %s" % error.strerror) \
            if error.filename is None else Outcome(stop="failed", message="%s: %s" % (error.filename, error.strerror))
    except Exception as error:  # a fault of tarn-run's own: one line, no traceback
        outcome = Outcome(stop="failed", message="internal error: %r" % error)
    verdict = decide(replace(outcome, late_signal=cleanup.finish()))
    steps.mark("cleaned-up")
    if verdict.status in (results.BROKEN_PIPE, results.OUTPUT_ERROR):
        # Nothing more goes to a standard output that failed, not even
        # Python's flush at exit.
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
    present(verdict)
    return verdict.status


if __name__ == "__main__":
    status = main()
    # All that is left is Python's tear-down of every module it loaded,
    # which a short run feels (some 15 ms of CPU): once standard output
    # and error are flushed, the process ends without it. A flush that
    # fails leaves the exit to Python, which reports it as ever; a stream
    # that was closed when Python started is None.
    for stream in (sys.stdout, sys.stderr):
        try:
            if stream is not None:
                stream.flush()
        except OSError:
            sys.exit(status)
    os._exit(status)
