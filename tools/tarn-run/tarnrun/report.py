"""--report FILE and --report-fd N: how a run ended, as JSON for a script
(docs/tarn-run.md, "The report"): the Verdict that decide() gave, whose
status it is, the DOS command's exit code where it is known, the reason,
what became of the folder, the machine and the run's times. The file is
written whole or not at all (a temporary file beside it, renamed into
place), never inside the folder that DOS gets as C:, and never over a
file that is not empty and not a report already."""

import json
import os
import time

from . import exit_statuses

# The document's first key and its value: what marks a file as a report,
# which a later run may replace.
MARK = ("report", "tarn-run")
FORMAT = 1
# What tarn-run reads of an existing FILE to see whether it is a report.
HEAD = 64


class Record:
    """What the report holds besides the verdict, filled in as tarn-run
    goes: when it started (wall clock and monotonic), the checked options
    once parsed, and what the run did to the folder (took)."""

    def __init__(self):
        self.started, self.clock = time.time(), time.monotonic()
        self.options = None
        self.changed, self.conflicts, self.failures, self.damaged, self.left_out = [], [], [], [], []

    def took(self, run):
        """What the run (tarn_run.Run) left in the folder and on DOS's disks."""
        report = run.folder_report
        if report is not None:
            self.changed = [dict(path=path, change=change) for path, change in sorted(report.changed)]
            self.conflicts = [dict(path=path, dos_version=beside) for path, beside in report.conflict_paths]
            self.failures = list(report.failures)
        self.damaged = [dict(path="%s:%s" % (letter, entry.shown()), why=entry.why) for letter, entry in run.damaged]
        self.left_out = [dict(path=path, why=why) for path, why in run.left_out]

    def wanted(self):
        """Whether the command line asked for a report."""
        return self.options is not None and (self.options.report is not None or self.options.report_fd is not None)


def refusal(path, mount):
    """Why FILE cannot take the report (a line), or None. It goes beside
    the folder that DOS gets, never into it: there it would be a file of
    the folder that the run did not make, and the next run's C: would
    hold it."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        return "no folder for --report %s" % path
    inside = os.path.realpath(folder)
    top = os.path.realpath(mount)
    if inside == top or inside.startswith(top.rstrip("/") + "/"):
        return ("--report %s is inside the folder that DOS gets as C: (%s); the report goes outside it"
                % (path, mount))
    try:
        status = os.lstat(path)
    except FileNotFoundError:
        return None
    except OSError as error:
        return "--report %s: %s" % (path, error.strerror)
    if not os.path.isfile(path) or os.path.islink(path):
        return "--report %s is not a plain file" % path
    if status.st_size and not is_report(path):
        return "--report %s holds something other than a report of tarn-run's, which it does not replace" % path
    return None


def is_report(path):
    """Whether the file starts as a report does."""
    try:
        with open(path, "rb") as file:
            head = file.read(HEAD)
    except OSError:
        return False
    return b"".join(head.split()).startswith(b'{"%s":"%s"' % (MARK[0].encode(), MARK[1].encode()))


def key(verdict):
    """The reason's short key: the status's name in exit_statuses for one
    of tarn-run's own, "dos-exit-code" for the DOS command's, "signal" for
    128 + a signal, "done" for --help and --version."""
    if verdict.origin == "dos":
        return "dos-exit-code"
    name = next((row.name for row in exit_statuses.STATUSES if row.status == str(verdict.status)), "")
    if name:
        return name.lower().replace("_", "-")
    return "signal" if verdict.status > 128 else "done"


def document(record, verdict, ended=None):
    """The report as a dict, in the order of its keys."""
    ended = time.time() if ended is None else ended
    options = record.options
    return {
        MARK[0]: MARK[1],
        "format": FORMAT,
        "status": verdict.status,
        "origin": verdict.origin,
        "dos_exit_code": verdict.exit_code,
        "reason": {"key": key(verdict),
                   "line": verdict.lines[-1] if verdict.origin != "dos" and verdict.lines else None},
        "lines": list(verdict.lines),
        "files": {"changed": record.changed, "conflicts": record.conflicts, "not_carried_back": record.failures,
                  "damaged": record.damaged, "left_out": record.left_out},
        "machine": options.machine.name if options is not None and options.machine is not None else None,
        "times": {"start": stamp(record.started), "end": stamp(ended),
                  "seconds": round(time.monotonic() - record.clock, 3)},
    }


def stamp(seconds):
    """A time in UTC, ISO 8601 to the millisecond."""
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(seconds)) + ".%03dZ" % (seconds % 1 * 1000)


def text(record, verdict):
    return (json.dumps(document(record, verdict), indent=2) + "\n").encode("utf-8")


def write(record, verdict):
    """Writes the report where the options say; returns the line that says
    why it could not be, or None."""
    options = record.options
    data = text(record, verdict)
    if options.report_fd is not None:
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(options.report_fd, view):]
        except OSError as error:
            return "cannot write the report to descriptor %d: %s" % (options.report_fd, error.strerror)
    if options.report is not None:
        return write_file(options.report, data)
    return None


def write_file(path, data):
    """data as the file path, whole: a temporary file in its folder,
    renamed over it."""
    folder, name = os.path.split(os.path.abspath(path))
    temporary = os.path.join(folder, ".%s.tarn-run.%d" % (name, os.getpid()))
    try:
        descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o666)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(descriptor, view):]
        finally:
            os.close(descriptor)
        # Checked again: a file put there during the run is not replaced
        # by surprise either.
        why = refusal_now(path)
        if why is not None:
            os.unlink(temporary)
            return why
        os.rename(temporary, path)
        return None
    except OSError as error:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        return "cannot write the report %s: %s" % (path, error.strerror)


def refusal_now(path):
    """Why the file that stands at path now cannot be replaced, or None."""
    try:
        status = os.lstat(path)
    except FileNotFoundError:
        return None
    if not os.path.isfile(path) or os.path.islink(path) or (status.st_size and not is_report(path)):
        return "--report %s: a file that is not a report stands there now; it was not replaced" % path
    return None
