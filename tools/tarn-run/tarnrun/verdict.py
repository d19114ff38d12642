"""How a run of tarn-run ended, decided in one place: decide() takes what
happened (an Outcome, made of what the steps found and recorded) and gives
the Verdict: tarn-run's exit status, whose status it is, the lines for
standard error in their order, and what becomes of the output file. It
reads no file and prints nothing, so that every rule of it can be tried
in-process; the presenter in tarn_run.py prints a Verdict as it is."""

import signal
from dataclasses import dataclass, replace
from typing import Optional, Tuple

from . import exit_statuses
from . import output_file
from . import helper_output as results
from .trq_request import EXIT_CODE_FILE, TRQ_FILE
from dosmachine import folder_room

# Why tarn-run stopped before a run's end (Stop's kind), its status and
# whose status it is.
STOPS = {
    "usage": (results.USAGE, "tarn-run"),
    "output-error": (results.OUTPUT_ERROR, "tarn-run"),
    "failed": (results.FAILED_BEFORE_COMMAND, "tarn-run"),  # the build, a fault of tarn-run's own
    "machine-failed": (results.FAILED_BEFORE_COMMAND, "machine"),  # the machine cannot run, or failed
    "machine-hung": (results.TIME_OUT, "machine"),  # the machine did not stop at its own time-out
    "output-limit": (results.OUTPUT_TOO_LONG, "tarn-run"),  # the output passed its limit as it ran
}

# What the presenter does with the output file: prints it (what the
# stream showed of it first, the rest after); prints nothing of it, and
# a stream that showed some is told that nothing follows; or leaves it
# as it is.
PRINT, NOTHING, UNTOUCHED = "print", "nothing", "untouched"


@dataclass(frozen=True)
class Ran:
    """What a run on the DOS machine left, as read by tarn-run: how the
    machine ended (timed_out, stopped_full: stopped where DOSBox's drive
    outgrew its room, restarted), the helper's status and the exit code
    caught in DOS (None: none), whether D:\\CODE.TXT was there at all; the
    request (ours: tarn-run's own; the command processor and output file
    it names; request: the host's file given with --request); the output
    file (there: the request has one that could be read; what its text
    says, as run_results reads it; over: past the limit tarn-run prints);
    the helper's lines on the screen; what EXITREC noted; the folder: the
    damaged entries' lines, the carry-back's report, the drives DOS left
    full ("D:"), a signal that came while it carried back; what the command
    line asked for that shows in a line; and what the machine's shell does
    that a line must name (capabilities of dosmachine): it sends what follows
    a line with a redirection to the screen, it runs only the first command
    of a pipe."""
    timed_out: bool = False
    stopped_full: bool = False
    restarted: bool = False
    helper_status: Optional[int] = None
    exit_code: Optional[int] = None
    code_written: bool = False
    ours: bool = True
    processor: bytes = b""
    output_name: bytes = b""
    request: Optional[str] = None
    output_there: bool = False
    written_by_helper: bool = False
    command_unknown: bool = False
    helper_failure: Optional[bytes] = None
    late_failure: Optional[bytes] = None
    over: bool = False
    rejection: Optional[bytes] = None
    unopened: Optional[bytes] = None
    output_device: Optional[bytes] = None
    last_answered: bool = False
    last_code: Optional[int] = None
    last_shell: bool = False
    left_on_screen: bool = False
    damaged: Tuple[str, ...] = ()
    moved: Optional[str] = None
    failures: Tuple[str, ...] = ()
    conflicts: Tuple[str, ...] = ()
    notes: Tuple[str, ...] = ()
    full: Tuple[str, ...] = ()
    carry_signal: Optional[str] = None
    screen: bool = False
    timeout_text: str = ""
    words: Tuple[str, ...] = ()
    redirection_to_screen: bool = False
    drops_pipes: bool = False


@dataclass(frozen=True)
class Outcome:
    """How tarn-run's work ended: a run that got to its end (ran), or a
    Stop before that (stop and its line), a signal that ended tarn-run, a
    reader of standard output gone, or nothing to run (--help, --version:
    done); late_signal: one that came while tarn-run cleaned up;
    report_error: the line that says why --report's file could not be
    written."""
    ran: Optional[Ran] = None
    stop: Optional[str] = None
    message: Optional[str] = None
    signal: Optional[int] = None
    broken_pipe: bool = False
    done: bool = False
    late_signal: Optional[int] = None
    report_error: Optional[str] = None


@dataclass(frozen=True)
class Verdict:
    """tarn-run's exit status; origin: "dos" where it is the DOS
    program's own (the command's exit code, the helper's status for a
    host's request), "machine" where the way the DOS machine ended decided
    it, else "tarn-run"; the lines for standard error, each printed after
    "tarn-run: " (where the origin is not "dos", the last one says why the
    status is what it is); print_output: PRINT, NOTHING or UNTOUCHED;
    exit_code: the DOS command's exit code where it is known, also where
    another status took its place (None: not known)."""
    status: int
    origin: str
    lines: Tuple[str, ...] = ()
    print_output: str = UNTOUCHED
    exit_code: Optional[int] = None


class Stop(Exception):
    """tarn-run stops before the run's end: kind is one of STOPS, message
    the line that says why."""

    def __init__(self, kind, message):
        super().__init__(message)
        self.kind, self.message = kind, message


def decide(outcome):
    """The Verdict for an Outcome. Every status of tarn-run's own comes
    with its line, the last; the DOS command's own exit code comes with
    none, but where it is a status that tarn-run gives too. The one
    exception is a reader of standard output gone away, which ends
    quietly, as a pipe's writer does."""
    verdict = ended(outcome)
    if outcome.report_error is not None:
        verdict = replace(verdict, status=results.OUTPUT_ERROR, origin="tarn-run",
                          lines=verdict.lines + (outcome.report_error,))
    if outcome.late_signal is not None:
        verdict = replace(verdict, status=128 + outcome.late_signal, origin="tarn-run",
                          lines=verdict.lines + (signal_line(outcome.late_signal),))
    return verdict


def signal_name(signum):
    """SIGINT, SIGRTMIN+3: a signal as kill -l names it."""
    try:
        return signal.Signals(signum).name
    except ValueError:
        return "SIGRTMIN+%d" % (signum - signal.SIGRTMIN)


def signal_line(signum):
    return "%s ended tarn-run: what it had started was ended and its temporary files removed" % signal_name(signum)


def ended(outcome):
    """The Verdict as the work ended, before the clean-up."""
    if outcome.signal is not None:
        return Verdict(128 + outcome.signal, "tarn-run", (signal_line(outcome.signal),))
    if outcome.broken_pipe:
        return Verdict(results.BROKEN_PIPE, "tarn-run")
    if outcome.stop is not None:
        status, origin = STOPS[outcome.stop]
        return Verdict(status, origin, (outcome.message,) if outcome.message else ())
    if outcome.done:
        return Verdict(0, "tarn-run")
    return run_ended(outcome.ran)


def run_ended(ran):
    """The Verdict for a run that got to its end."""
    if ran.carry_signal is not None:
        # The carry-back had begun, so it ended first: say what it did.
        status, _, origin = command_status(ran)
        return Verdict(results.SIGNAL_AFTER_CARRY_BACK, "tarn-run", folder_lines(ran) + (
            "%s came while DOS's changes were carried back into the folder; they were carried back whole first,"
            " and tarn-run stopped there" % ran.carry_signal,), exit_code=known_exit_code(ran, status, origin))
    stopped = machine_stopped(ran)
    if stopped is not None:
        # What the output file holds so far is printed before the reason.
        print_output = PRINT if ran.output_there else NOTHING
        if ran.output_there and ran.over:
            return Verdict(results.OUTPUT_TOO_LONG, "tarn-run", (stopped[2], too_long()), print_output)
        return Verdict(stopped[0], stopped[1], (stopped[2],), print_output)
    status, message, origin = command_status(ran)
    exit_code = known_exit_code(ran, status, origin)
    # An output file the helper could not open holds nothing of this run.
    shown = ran.output_there and status != results.REJECTED and ran.unopened is None
    lines = pipe_lines(ran) + screen_lines(ran)
    message = status_lines(ran, status, message)
    lines += folder_lines(ran)
    status, origin, last = folder_status(ran, status, origin, message, shown and ran.over)
    if origin == "dos" and exit_statuses.also_own(status):
        last += ("%d is the DOS command's own exit code, not tarn-run's (--report's origin tells them apart)"
                 % status,)
    return Verdict(status, origin, lines + last, PRINT if shown else NOTHING, exit_code)


def known_exit_code(ran, status, origin):
    """The DOS command's exit code where it is known: the one caught, the
    last program's, or the status where it is DOS's own; else None."""
    if ran.exit_code is not None:
        return ran.exit_code
    if ran.last_answered and ran.last_code is not None:
        return ran.last_code
    return status if origin == "dos" else None


def command_lines(ran):
    """The command's batch lines as the shell reads them, numbered from 1."""
    return list(enumerate(" ".join(ran.words).split("\n"), 1))


def outside_quotes(line, mark):
    """Whether line holds mark outside double quotes, as the shell splits it."""
    return mark in "".join(part for n, part in enumerate(line.split('"')) if n % 2 == 0)


def runs(line):
    """Whether the shell runs a batch line as a command: not a remark or
    a label."""
    word = line.strip().lstrip("@").strip()
    return bool(word) and not word.startswith(":") and word.split(" ")[0].upper() != "REM"


def pipe_lines(ran):
    """Where the machine's shell runs only the first command of a pipe
    (DOSBox's: what follows | on the line is dropped without a word), one
    line for each batch line of the command that holds one."""
    if not ran.drops_pipes or not ran.ours:
        return ()
    return tuple("line %d of the command holds a pipe, and DOSBox's shell runs only the command before the |"
                 " (\"%s\"): what follows it did not run" % (number, line.strip())
                 for number, line in command_lines(ran) if runs(line) and outside_quotes(line, "|"))


def screen_lines(ran):
    """What went to the DOS screen and not the output file, and why: a
    program that wrote it with the BIOS or straight to video memory, or
    the shell, where it sends what follows a redirected line there."""
    if not ran.left_on_screen:
        return ()
    shown = "; the screen above shows it" if ran.screen else "; --screen shows it"
    lines = command_lines(ran) if ran.ours else []
    redirected = [number for number, line in lines[:-1] if runs(line) and outside_quotes(line, ">")]
    if ran.redirection_to_screen and redirected:
        why = ("DOSBox's shell sends it there after a line with a redirection: line %d of the command"
               % redirected[0])
    elif ran.redirection_to_screen:
        why = ("a program wrote it with the BIOS or straight to video memory, or DOSBox's shell sent it there"
               " after a line with a redirection in a batch file that the command ran")
    else:
        why = "a program wrote it with the BIOS or straight to video memory"
    return ("some of the command's output went to the DOS screen, not the output file (%s)%s" % (why, shown),)


def machine_stopped(ran):
    """(status, origin, line) where the machine was stopped before the
    command's end: at the time-out, or where DOSBox's drive outgrew its
    room; else None. The folder is then as it was."""
    full = ran.full
    if ran.timed_out:
        words = " ".join(ran.words).replace("\n", "\\n")
        running = 'the DOS command "%s"' % words if words else "the request's command"
        # Standard input is NUL: a prompt, or the command processor's
        # "Abort, Retry, Fail?" for the command's own critical error,
        # waits there for ever.
        why = (' (a command that waits for keys, or for an answer to "Abort, Retry, Fail?" on a drive'
               ' without a disk, never ends)' if ran.output_there else "")
        return (results.TIME_OUT, "machine", "stopped after %s s: %s was still running%s%s; the folder is as it"
                " was, without DOS's changes" % (ran.timeout_text, running if ran.output_there else "TARNDOS.COM",
                                                 why, "; the DOS disk %s had filled up" % " and ".join(full)
                                                 if full else ""))
    if ran.stopped_full:
        return (results.DISK_FULL, "machine", "the DOS disk %s filled up (DOSBox's drive, a folder of tarn-run's,"
                " holds %d MB more than tarn-run put there), and the DOS machine was stopped there: what the"
                " command wrote may be cut short; the folder is as it was, without DOS's changes"
                % (" and ".join(full), folder_room.ROOM >> 20))
    return None


def command_status(ran):
    """The command's status, its line (bytes, code page 437) or None, and
    whose status it is. What the helper did tells its statuses from a
    command processor's: a rejection shows its "System Error : " line
    before the banner and writes no output file; a late failure writes
    its one line after the echo lines; the exit code is the one tarn-run's
    own last line wrote, or where that line did not run, the last
    program's that EXITREC noted."""
    if ran.helper_status is None:
        if ran.output_there and ran.written_by_helper:
            return (results.EXIT_CODE_UNKNOWN, b"the exit code is unknown: the DOS machine restarted or stopped"
                    b" while the command ran", "machine")
        return results.FAILED_BEFORE_COMMAND, b"the DOS machine restarted or stopped before the command ran", \
            "machine"
    if ran.exit_code is not None:
        if ran.output_there and ran.command_unknown:
            return results.UNKNOWN_COMMAND, unknown_line(ran), "tarn-run"
        return ran.exit_code, None, "dos"
    if ran.code_written:
        return results.EXIT_CODE_UNKNOWN, (b"the exit code is unknown: D:\\%s, where tarn-run's last line writes"
                                           b" it, holds no exit code" % EXIT_CODE_FILE.encode()), "tarn-run"
    if not ran.ours:
        return request_status(ran) + ("dos",)
    if ran.rejection is not None:
        return results.REJECTED, ran.rejection, "tarn-run"
    if not ran.output_there or ran.unopened is not None:
        return results.FAILED_BEFORE_COMMAND, ran.unopened or b"the helper could not open its output file " + \
            ran.output_name, "tarn-run"
    if ran.helper_status == 0 and ran.helper_failure:
        return results.FAILED_BEFORE_COMMAND, ran.helper_failure, "tarn-run"
    if ran.late_failure is not None:
        return results.LATE_LOAD_FAILURE, ran.late_failure, "tarn-run"
    # tarn-run's line did not run: a batch file started without CALL does
    # not come back, and DOSBox's shell runs no line after a CALL.
    if ran.last_answered and ran.last_code is not None:
        return (results.UNKNOWN_COMMAND, unknown_line(ran), "tarn-run") if ran.command_unknown \
            else (ran.last_code, None, "dos")
    if ran.last_answered and ran.last_shell:
        return 0, None, "dos"
    if ran.last_answered:
        return results.EXIT_CODE_UNKNOWN, (b"the exit code is unknown: the command processor %s ran neither"
                                           b" tarn-run's last line nor a program; it ended with %d"
                                           % (ran.processor, ran.helper_status)), "tarn-run"
    return results.EXIT_CODE_UNKNOWN, (b"the exit code is unknown: tarn-run's last line did not run, and EXITREC,"
                                       b" resident since before the helper, did not answer; the command processor"
                                       b" ended with %d" % ran.helper_status), "tarn-run"


def unknown_line(ran):
    """The line for a command that the shell did not know."""
    word = results.last_command_word(" ".join(ran.words).encode("cp437", "replace")) or b""
    return (b"the shell did not know the command %s of the command's last line (its own message for it ends"
            b" the output)" % word)


def request_status(ran):
    """A request a host wrote, run as it is: the status is the helper's
    process's, as the host sees it, and the line says what the helper
    reported (its own line as it is) and what tarn-run makes of it."""
    status = ran.helper_status
    if ran.rejection is not None:
        return status, ran.rejection
    if ran.output_device is not None:
        return status, b"the output file is the device %s: there is no output to print" % ran.output_device
    if ran.unopened is not None or not ran.output_there:
        return status, ran.unopened or b"the helper did not write the output file " + ran.output_name
    if ran.helper_failure:
        return status, ran.helper_failure
    if ran.late_failure is not None:
        return status, ran.late_failure
    return status, None


def status_lines(ran, status, message):
    """The command's line in UTF-8, with what it says of the folder and of
    tarn-run's copy of a request: none, one or two lines."""
    if not message:
        return ()
    line = results.utf8(message).decode("utf-8")
    if ran.restarted:
        line += "; the folder is as it was, without DOS's changes"
    if status == results.REJECTED and ran.request is not None and TRQ_FILE.decode() in line:
        # The helper's line as it is, which names tarn-run's copy.
        return line, "%s is tarn-run's copy of %s" % (TRQ_FILE.decode(), ran.request)
    return (line,)


def folder_status(ran, status, origin, message, too_long_output):
    """The status, its origin and the last lines: the folder's own status
    comes before those of what cut the output short (a full disk, then an
    output file over its limit), and those before the command's, which
    the last line still gives."""
    last = None
    if ran.damaged:
        last = (results.DAMAGED_DISK, "DOS left damaged entries on its disk; they did not come back")
    elif ran.failures:
        last = (results.NOT_CARRIED_BACK, "some of DOS's changes did not reach the folder")
    elif ran.conflicts:
        last = (results.CONFLICT, "where the host's file could not take DOS's change, DOS's version is kept beside"
                                  " the host's")
    cuts = []
    if ran.full:
        # What did not fit is lost, the output's end and tarn-run's own
        # files (the status, the screen) among them.
        full = ran.full
        cuts.append((results.DISK_FULL, "the DOS disk%s %s filled up (D: holds the output file); what the command"
                     " wrote may be cut short" % ("s" if len(full) > 1 else "", " and ".join(full))))
    if too_long_output:
        cuts.append((results.OUTPUT_TOO_LONG, too_long()))
    if cuts and last is None:
        return cuts[-1][0], "tarn-run", message + tuple(line for _, line in cuts)
    if last is not None:
        return last[0], "tarn-run", tuple(line for _, line in cuts) + message + (
            "%s (the command's status: %d)" % (last[1], status),)
    return status, origin, message


def folder_lines(ran):
    """What DOS left damaged, that the folder was moved, then what the
    carry-back could not do as DOS did it, one line each, and what it left
    out by design."""
    return ran.damaged + ((ran.moved,) if ran.moved else ()) + ran.failures + ran.conflicts + ran.notes


def too_long():
    """The line for an output file over its limit."""
    return ("the output file holds more than the %s that tarn-run reads and prints of it: what came after was not"
            " printed" % output_file.shown_limit())
