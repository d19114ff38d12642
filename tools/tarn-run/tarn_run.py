"""tarn-run: does what the TARN editor does from Linux. It writes a
request, has TARNDOS.COM run one DOS command on a DOS machine (DOSBox, or
a real DOS kernel in QEMU) and prints the output file; the exit status
says how the command ended."""

import os
import shutil
import signal
import subprocess
import sys

import mounted_copy
import run_results as results
import trq_request as trq
from cleanup import Cleanup, Interrupted
from command_line import HELP, UsageError, parse
from dos_files import BUILD, ROOT, build, host_path, machines, read

# The helper starts on a cleared 50-row screen, so that the screen holds
# only its own lines and the listing with them. Two Enters wait in the
# keyboard buffer: one answers the listing's pause and one a rejection's,
# so that no run waits for a key nobody presses. D: is tarn-run's folder.
DOS_BATCH = """@ECHO OFF
D:\\CLS50 50
D:\\KEYS ~~
D:\\TARNDOS D:\\TARN.TRQ
@RC D:\\STATUS.TXT
D:\\SCRDUMP D:\\SCREEN.TXT
"""
DOS_TOOLS = ["KEYS.COM", "SCRDUMP.COM", "CLS50.COM"]
MACHINE = os.path.join(ROOT, "tests", "dos", "machine.py")
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Finish(Exception):
    """The end of tarn-run with a status, after one line on standard error."""

    def __init__(self, status, message=None):
        super().__init__(message)
        self.status, self.message = status, message


def dos_texts(options):
    """The command, directory and processor in code page 437."""
    quiet = len(trq.QUIET_PREFIX) if options["only-output"] else 0
    why = " (the request holds %d, %d of them tarn-run's own line%s)" % (
        trq.COMMAND_FIELD, len(trq.EXIT_CODE_SUFFIX) + quiet, "s with --only-output" if quiet else "")
    try:
        command = trq.dos_text(" ".join(options["words"]), "the command", trq.COMMAND_LIMIT - quiet, why)
        directory = trq.dos_text(options["dir"], "--dir", trq.PATH_FIELD)
        processor = trq.dos_text(options["processor"] or "", "--processor", trq.PATH_FIELD)
    except trq.TextError as error:
        raise UsageError(str(error))
    return command, directory, processor


def prepare(options, drive):
    """Fills tarn-run's folder (drive D:) with the helper, the DOS tools,
    R.BAT and the request; returns the request's path."""
    for name in ["TARNDOS.COM"] + ["dos-tools/" + tool for tool in DOS_TOOLS]:
        shutil.copy(os.path.join(BUILD, name), drive)
    with open(os.path.join(drive, "R.BAT"), "wb") as file:
        file.write(trq.exit_code_batch())
    request = os.path.join(drive, "TARN.TRQ")
    if options["request"] is not None:
        shutil.copy(options["request"], request)
    else:
        command, directory, processor = dos_texts(options)
        trq.make_request(os.path.join(BUILD, "trq"), request, command, directory, processor,
                         options["show-data"], options["only-output"])
    return request


def machine_failure(stderr):
    """The DOS machine's own words on why it did not run, without a
    traceback: its last lines, or the exception's message."""
    lines = [line for line in stderr.decode("utf-8", "replace").splitlines() if line.strip()]
    if any(line.startswith("Traceback") for line in lines):
        lines = [lines[-1].split(": ", 1)[-1]]
    return "\n".join(line[len("machine.py: "):] if line.startswith("machine.py: ") else line
                     for line in lines[-21:])


class Run:
    """What one run on the DOS machine left: the request's fields, the
    helper's status (None when the batch did not get that far), the exit
    code caught in DOS, the output file and the screen."""

    def __init__(self, options, machine, cleanup):
        work = cleanup.folder()
        drive, temp = os.path.join(work, "d"), os.path.join(work, "tmp")
        os.mkdir(drive)
        os.mkdir(temp)
        request = prepare(options, drive)
        self.fields = trq.read_request(request)
        self.ours = self.fields is not None and trq.ours(self.fields["CommandString"])
        drives = {b"C": options["mount"], b"D": drive}
        output_path = host_path(self.fields["OutputFile"], drives) if self.fields else None
        batch_path = host_path(self.fields["BatchFile"], drives) if self.fields else None

        # The machine and all it starts form a process group of their own,
        # which a signal to tarn-run ends as a whole; their temporary files
        # go into tarn-run's folder.
        # DOSBox mounts the folder itself; any other machine gets a copy.
        c_drive = options["mount"]
        if options["machine"] != "dosbox":
            c_drive = os.path.join(work, "c")
            before = mounted_copy.copy(options["mount"], c_drive)
        # -S: the machine needs only the standard library, and starts sooner.
        child = cleanup.start([sys.executable, "-B", "-S", MACHINE, "--machine", options["machine"], "--build", BUILD,
                               "--timeout", options["timeout"], "--folder", "D=" + drive, c_drive],
                              env=dict(os.environ, TMPDIR=temp))
        try:
            # The machine keeps its own time; this only guards against a
            # machine that would not stop.
            _, stderr = child.communicate(DOS_BATCH.encode("ascii"), timeout=float(options["timeout"]) + 60)
        except subprocess.TimeoutExpired:
            raise Finish(results.TIME_OUT, "stopped after %s s: the DOS machine %s did not stop"
                         % (options["timeout"], options["machine"]))
        if c_drive != options["mount"]:
            mounted_copy.carry_back(c_drive, options["mount"], before)
        if options["keep"] is not None:
            try:
                for path in [options["request"] or request, batch_path, output_path]:
                    if path and os.path.isfile(path):
                        shutil.copy(path, options["keep"])
            except OSError as error:
                raise Finish(results.OUTPUT_ERROR, "cannot keep the files in %s: %s"
                             % (options["keep"], error.strerror))

        status = read(os.path.join(drive, "STATUS.TXT"))
        self.output = read(output_path)
        if child.returncode == 124:
            # The output file is there once the helper has handed over.
            words = " ".join(options["words"]).replace("\n", "\\n")
            running = 'the DOS command "%s"' % words if words else "the request's command"
            # Standard input is NUL: a prompt, or the command processor's
            # "Abort, Retry, Fail?" for the command's own critical error,
            # waits there for ever.
            why = (' (a command that waits for keys, or for an answer to "Abort, Retry, Fail?" on a drive'
                   ' without a disk, never ends)' if self.output is not None else "")
            raise Finish(results.TIME_OUT, "stopped after %s s: %s was still running%s"
                         % (options["timeout"], running if self.output is not None else "TARNDOS.COM", why))
        if child.returncode != 0:
            raise Finish(results.FAILED_BEFORE_COMMAND, "the DOS machine %s failed: %s"
                         % (options["machine"], machine_failure(stderr)))
        self.helper_status = int(status) if status is not None else None
        code = read(os.path.join(drive, trq.EXIT_CODE_FILE))
        self.exit_code = int(code) if code is not None else None
        self.screen_rows = results.screen_rows(read(os.path.join(drive, "SCREEN.TXT")) or b"", self.ours)


def show(options, run, out):
    """Prints what the run left and returns tarn-run's exit status."""
    fields, rows = run.fields, run.screen_rows
    convert = (lambda data: data) if options["raw"] else results.utf8
    if options["screen"]:
        out.write(b"----- screen -----\n" + convert(b"".join(row + b"\r\n" for row in rows)))
        out.write(b"----- output -----\n")
    elif fields and fields["ShowData"]:
        lines = results.listing(rows)
        if lines is None:
            sys.stderr.write("tarn-run: the helper's listing is not on the DOS screen\n")
        else:
            out.write(convert(b"".join(line + b"\r\n" for line in lines + [b""])))

    output = results.Output(run.output, fields) if run.output is not None and fields else None
    status, message = results.exit_status(run, output)
    if output is not None and status != results.REJECTED:
        out.write(convert(output.body if options["only-output"] else output.as_editor_shows_it()))
    out.flush()
    if message and status == results.REJECTED and options["request"] is not None:
        # The helper read the user's file under tarn-run's name for it.
        message = message.replace(b"'" + trq.TRQ_FILE + b"'", b"'" + os.fsencode(options["request"]) + b"'")
    if message:
        raise Finish(status, results.utf8(message).decode("utf-8"))
    return status


class StandardOutput:
    """Standard output written straight to file descriptor 1 to its last
    byte: a reader that goes away, or a full disk, shows as an error on the
    write that meets it (a buffered write can stop short after a partial
    write, and say nothing)."""

    def write(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(1, view):]

    def flush(self):
        pass


def run_tarn(argv, cleanup):
    try:
        os.fstat(1)
    except OSError as error:
        raise Finish(results.OUTPUT_ERROR, "cannot write standard output: %s" % error.strerror)
    try:
        options = parse(argv, machines.NAMES)
        if options.get("help"):
            sys.stdout.write(HELP)
            return 0
        if options.get("version"):
            with open(os.path.join(ROOT, "tools", "VERSION")) as file:
                sys.stdout.write("tarn-run " + file.read())
            return 0
        if options["request"] is None:
            dos_texts(options)  # a text DOS cannot take stops here, before anything runs
    except UsageError as error:
        raise Finish(results.USAGE, str(error))
    if options["keep"] is not None:
        try:
            os.makedirs(options["keep"], exist_ok=True)
            if not os.access(options["keep"], os.W_OK | os.X_OK):
                raise PermissionError(13, os.strerror(13))
        except OSError as error:
            raise Finish(results.OUTPUT_ERROR, "cannot keep the files in %s: %s" % (options["keep"], error.strerror))

    failure = build(cleanup, options["machine"])
    if failure:
        raise Finish(results.FAILED_BEFORE_COMMAND, failure)
    try:
        machine = machines.get(options["machine"], BUILD)
    except machines.Unavailable as why:
        raise Finish(results.FAILED_BEFORE_COMMAND, "the DOS machine %s cannot run here: %s" % (options["machine"], why))
    if options["processor"] is None:
        options["processor"] = machine.shell
    return show(options, Run(options, machine, cleanup), StandardOutput())


def main():
    # Arguments as UTF-8 whatever the locale; a byte that is not UTF-8
    # stays recognisable (surrogateescape) for the error.
    argv = [os.fsencode(arg).decode("utf-8", "surrogateescape") for arg in sys.argv[1:]]
    cleanup = Cleanup(SIGNALS)
    message = None
    try:
        status = run_tarn(argv, cleanup)
        sys.stdout.flush()
    except Finish as finish:
        status, message = finish.status, finish.message
    except Interrupted as interrupted:
        status = 128 + interrupted.signum
    except BrokenPipeError:
        status = results.BROKEN_PIPE
    except OSError as error:
        if error.filename is None:
            status, message = results.OUTPUT_ERROR, "cannot write standard output: %s" % error.strerror
        else:
            status, message = results.FAILED_BEFORE_COMMAND, "%s: %s" % (error.filename, error.strerror)
    except Exception as error:  # a fault of tarn-run's own: one line, no traceback
        status, message = results.FAILED_BEFORE_COMMAND, "internal error: %r" % error
    status = cleanup.finish(status)
    if status in (results.BROKEN_PIPE, results.OUTPUT_ERROR):
        # Nothing more goes to a standard output that failed, not even
        # Python's flush at exit.
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
    if message:
        try:
            sys.stderr.write("tarn-run: %s\n" % message)
            sys.stderr.flush()
        except OSError:
            pass
    return status


if __name__ == "__main__":
    sys.exit(main())
