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

import os  # noqa: E402
import sys  # noqa: E402
from dataclasses import replace  # noqa: E402

from tarnrun import folder_changes, helper_output as results, report  # noqa: E402
from tarnrun.bench_marks import mark  # noqa: E402
from tarnrun.lifetime import Interrupted, Lifetime  # noqa: E402
from tarnrun.pipeline import work  # noqa: E402
from tarnrun.presenter import StandardError, present  # noqa: E402
from tarnrun.verdict import Outcome, Stop, decide  # noqa: E402


def main():
    # Arguments as UTF-8 whatever the locale; a byte that is not UTF-8
    # stays recognisable (surrogateescape) for the error.
    argv = [os.fsencode(arg).decode("utf-8", "surrogateescape") for arg in sys.argv[1:]]
    lifetime = Lifetime(SIGNALS)
    record = report.Record()
    if sys.stderr is not None:
        sys.stderr = StandardError(sys.stderr)
    try:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, SIGNALS)
        # What a killed run's carry-back left half-written in a user's
        # folder goes first; the journal that names it is in its folder.
        lifetime.sweep(folder_changes.Journal.clean)
        outcome = work(argv, lifetime, record)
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
    outcome = replace(outcome, late_signal=lifetime.finish())
    verdict = decide(outcome)
    if record.wanted() and not outcome.done:
        verdict = decide(replace(outcome, report_error=report.write(record, verdict)))
    mark("cleaned-up")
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
