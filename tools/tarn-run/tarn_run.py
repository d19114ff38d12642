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
import sys  # noqa: E402
from dataclasses import replace  # noqa: E402

import dosmachine as machines  # noqa: E402
from dosmachine import steps  # noqa: E402
from tarnrun import bench_marks, folder_changes, trq_request as trq  # noqa: E402
from tarnrun import run_results as results  # noqa: E402
from tarnrun.carry_back import carry_back  # noqa: E402
from tarnrun.cleanup import Cleanup, Interrupted  # noqa: E402
from tarnrun.collect import collect  # noqa: E402
from tarnrun.command_line import UsageError, help_text, parse  # noqa: E402
from tarnrun.helper_build import BUILD, ROOT, build  # noqa: E402
from tarnrun.helper_version import banner_version  # noqa: E402
from tarnrun.presenter import StandardError, StandardOutput, present, show  # noqa: E402
from tarnrun.read_back import ran, read_back  # noqa: E402
from tarnrun.run_machine import run_machine  # noqa: E402
from tarnrun.stage import dos_texts, stage  # noqa: E402
from tarnrun.verdict import Outcome, Stop, decide  # noqa: E402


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
    left = read_back(options, machine, staged, ended, collected, carried)
    bench_marks.mark("run-read")
    return left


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
        left = run_on_machine(options, machine, cleanup, layout, out)
        outcome = Outcome(ran=ran(options, left))
        show(options, left, decide(outcome), out)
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
