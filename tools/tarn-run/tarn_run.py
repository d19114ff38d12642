"""tarn-run: does what the TARN editor does from Linux. It writes a
request, has TARNDOS.COM run one DOS command in DOSBox and prints the
output file; the exit status says how the command ended."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import run_results as results
import trq_request as trq

HELP = r"""Usage: tarn-run [options] [--] DOS COMMAND...
       tarn-run [options] --request FILE

Does what the TARN editor does: writes a request, has TARNDOS.COM run one
DOS command in DOSBox, and prints the output file as the editor shows it,
converted from code page 437 to UTF-8 with LF line ends. The words of the
command are joined with blanks; a line feed in it starts another batch line.
The command goes to DOS in code page 437, at most 250 bytes (the request
holds 256; tarn-run adds a line of 6 that catches the exit code). It runs
from a batch file, where % is special: write %% for one %.

Options:
  --mount DIR        the folder mounted as C: (default: the current folder)
  --dir DOSDIR       the DOS directory the command runs in (default C:\)
  --processor PROG   the command processor (default Z:\COMMAND.COM, DOSBox's)
  --only-output      print only what the command wrote: no echo lines of the
                     helper, no echo of the batch lines by the shell
  --raw              print the bytes as they are: code page 437, CR LF
  --screen           print the DOS window from the helper's start first
  --show-data        have the helper list the request, and print the listing
  --request FILE     run this TRQ file as it is, instead of a command; its
                     paths are DOS paths, C: being the mounted folder
  --keep DIR         keep the request, the batch file, the output file and
                     DOSBox's log in DIR
  --timeout SECONDS  stop DOSBox after this long (default 60)
  -h, --help         show this help

Exit status:
  N    the DOS command's exit code (ERRORLEVEL, 0 to 255)
  1    the helper rejected the request; its message is on standard error
  2    tarn-run was used wrongly
  124  the time-out struck
  125  the helper failed before the command ran (output file, directory,
       batch file, command processor; its message is on standard error),
       or tarn-run could not build the helper or run DOSBox
  126  loading the command processor failed late (the helper's status 255)
  127  the command processor did not know the command
Where tarn-run's line did not run (with --request, or after the command
handed over to a batch file without CALL) the status is the command
processor's own, 0 for DOSBox's.
"""

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
BUILD = os.path.join(ROOT, "build")
DOS_TOOLS = ["KEYS.COM", "SCRDUMP.COM", "CLS50.COM"]

# The helper starts on a cleared 50-row screen, so that the screen holds
# only its own lines and the listing with them. Two Enters wait in the
# keyboard buffer: one answers the listing's pause and one a rejection's,
# so that no run waits for a key nobody presses.
DOS_BATCH = b"""@ECHO OFF
T:\\CLS50 50
T:\\KEYS ~~
T:\\TARNDOS T:\\TARN.TRQ
@RC T:\\STATUS.TXT
T:\\SCRDUMP T:\\SCREEN.TXT
"""


class UsageError(Exception):
    """A mistake on the command line; hint: point to --help."""

    def __init__(self, message, hint=False):
        super().__init__(message + (" (tarn-run --help lists the options)" if hint else ""))


def fail(message, status):
    """One line on standard error, then the end with status."""
    sys.stderr.write("tarn-run: %s\n" % message)
    sys.exit(status)


def parse(argv):
    """The options as a dict; the command's words in "words"."""
    options = {"mount": ".", "dir": "C:\\", "processor": "Z:\\COMMAND.COM", "timeout": "60",
               "request": None, "keep": None, "only-output": False, "raw": False, "screen": False,
               "show-data": False, "words": []}
    with_value = {"--mount", "--dir", "--processor", "--timeout", "--request", "--keep"}
    flags = {"--only-output", "--raw", "--screen", "--show-data"}
    given = set()
    i = 0
    while i < len(argv):
        arg = argv[i]
        name, equals, value = arg.partition("=")
        if arg in ("-h", "--help"):
            options["help"] = True
        elif arg == "--":
            i += 1
            break
        elif name in with_value:
            if not equals:
                if i + 1 == len(argv):
                    raise UsageError("%s needs a value" % name, hint=True)
                i += 1
                value = argv[i]
            options[name[2:]] = value
            given.add(name)
        elif arg in flags:
            options[arg[2:]] = True
            given.add(arg)
        elif arg.startswith("-"):
            raise UsageError("unknown option %s" % arg, hint=True)
        else:
            break
        i += 1
    options["words"] = argv[i:]
    if options.get("help"):
        return options

    if not re.fullmatch(r"[0-9]+(\.[0-9]+)?", options["timeout"]) or float(options["timeout"]) <= 0:
        raise UsageError("--timeout takes a number of seconds, not '%s'" % options["timeout"])
    if not os.path.isdir(options["mount"]):
        raise UsageError("no folder '%s' to mount" % options["mount"])
    if options["request"] is not None:
        clash = given & {"--dir", "--processor", "--show-data"}
        if clash:
            raise UsageError("%s does not go with --request: the request says it" % sorted(clash)[0])
        if options["words"]:
            raise UsageError("a DOS command does not go with --request")
        if not os.path.isfile(options["request"]):
            raise UsageError("no request file '%s'" % options["request"])
    elif not options["words"]:
        raise UsageError("no DOS command given", hint=True)
    if options["keep"] is not None and os.path.exists(options["keep"]) and not os.path.isdir(options["keep"]):
        raise UsageError("--keep needs a folder, and '%s' is not one" % options["keep"])
    return options


def dos_texts(options):
    """The command, directory and processor in code page 437."""
    try:
        command = trq.dos_text(" ".join(options["words"]), "the command", trq.COMMAND_LIMIT,
                               " (the request holds %d, %d of them tarn-run's exit-code line)"
                               % (trq.COMMAND_FIELD, len(trq.EXIT_CODE_SUFFIX)))
        directory = trq.dos_text(options["dir"], "--dir", trq.PATH_FIELD)
        processor = trq.dos_text(options["processor"], "--processor", trq.PATH_FIELD)
    except trq.TextError as error:
        raise UsageError(str(error))
    return command, directory, processor


def build_if_needed():
    """Builds the helper, trq and the DOS tools when one is missing, with
    the main job's set-up (DOSBox among it)."""
    needed = [os.path.join(BUILD, "TARNDOS.COM"), os.path.join(BUILD, "trq")]
    needed += [os.path.join(BUILD, "dos-tools", tool) for tool in DOS_TOOLS]
    if all(os.path.exists(path) for path in needed) and shutil.which("dosbox"):
        return
    print("tarn-run: building first (scripts/build main)", file=sys.stderr, flush=True)
    if subprocess.run([os.path.join(ROOT, "scripts", "build"), "main"], stdout=sys.stderr).returncode != 0:
        fail("the build failed (scripts/build main)", results.FAILED_BEFORE_COMMAND)


def host_path(dos_path, drives):
    """The host file that a DOS path of the request names: C: is the mounted
    folder, T: tarn-run's; a relative path starts from C:\\, where the helper
    starts. DOSBox matches names without regard to case."""
    drive = b"C"
    if dos_path[1:2] == b":":
        drive, dos_path = dos_path[:1].upper(), dos_path[2:]
    folder = drives.get(drive)
    if folder is None:
        return None
    path = os.fsencode(folder)
    for part in dos_path.replace(b"/", b"\\").split(b"\\"):
        if part in (b"", b"."):
            continue
        if part == b"..":
            path = os.path.dirname(path) if path != os.fsencode(folder) else path
            continue
        names = os.listdir(path) if os.path.isdir(path) else []
        path = os.path.join(path, next((name for name in names if name.upper() == part.upper()), part.upper()))
    return os.fsdecode(path)


def read(path):
    """The file's bytes, or None when there is no such file (or no path)."""
    if path is None:
        return None
    try:
        with open(path, "rb") as file:
            return file.read()
    except OSError:
        return None


def prepare(options, work):
    """Fills tarn-run's folder (drive T:) with the helper, the DOS tools,
    R.BAT and the request; returns the request's path."""
    for name in ["TARNDOS.COM"] + ["dos-tools/" + tool for tool in DOS_TOOLS]:
        shutil.copy(os.path.join(BUILD, name), work)
    with open(os.path.join(work, "R.BAT"), "wb") as file:
        file.write(trq.EXIT_CODE_BATCH)
    request = os.path.join(work, "TARN.TRQ")
    if options["request"] is not None:
        shutil.copy(options["request"], request)
    else:
        command, directory, processor = dos_texts(options)
        trq.make_request(os.path.join(BUILD, "trq"), request, command, directory, processor,
                         options["show-data"])
    return request


class Run:
    """What one DOSBox run left: the request's fields, the helper's status,
    the exit code caught in DOS, the output file and the screen. A time-out
    or a DOSBox that fails ends tarn-run here."""

    def __init__(self, options, work):
        request = prepare(options, work)
        self.fields = trq.read_request(request)
        drives = {b"C": options["mount"], b"T": work}
        output_path = host_path(self.fields["OutputFile"], drives) if self.fields else None
        batch_path = host_path(self.fields["BatchFile"], drives) if self.fields else None

        dosbox = subprocess.run([os.path.join(ROOT, "scripts", "dosbox-run"), "--timeout", options["timeout"],
                                 "--work", "T=" + work, options["mount"]],
                                input=DOS_BATCH.replace(b"\n", b"\r\n"), stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        if options["keep"] is not None:
            os.makedirs(options["keep"], exist_ok=True)
            for path in [options["request"] or request, batch_path, output_path, os.path.join(work, "_DOSBOX.LOG")]:
                if path and os.path.isfile(path):
                    shutil.copy(path, options["keep"])

        status = read(os.path.join(work, "STATUS.TXT"))
        self.output = read(output_path)
        if dosbox.returncode == 124:
            # The output file is there once the helper has handed over.
            words = " ".join(options["words"]).replace("\n", "\\n")
            running = 'the DOS command "%s"' % words if words else "the request's command"
            fail("stopped after %s s: %s was still running"
                 % (options["timeout"], running if self.output is not None else "TARNDOS.COM"), results.TIME_OUT)
        if dosbox.returncode != 0 or status is None:
            fail("DOSBox failed with status %d%s" % (dosbox.returncode, "" if options["keep"] else
                                                     " (--keep DIR keeps its log)"),
                 results.FAILED_BEFORE_COMMAND)
        self.helper_status = int(status)
        code = read(os.path.join(work, trq.EXIT_CODE_FILE))
        self.exit_code = int(code) if code is not None else None
        self.screen = read(os.path.join(work, "SCREEN.TXT")) or b""


def show(options, run):
    """Prints what the run left and returns tarn-run's exit status."""
    fields = run.fields
    ours = fields is not None and fields["CommandString"].endswith(trq.EXIT_CODE_SUFFIX)
    rows = results.screen_rows(run.screen, ours)
    convert = (lambda data: data) if options["raw"] else results.utf8
    out = sys.stdout.buffer
    if options["screen"]:
        out.write(b"----- screen -----\n" + convert(b"".join(row + b"\r\n" for row in rows)))
        out.write(b"----- output -----\n")
    elif fields and fields["ShowData"]:
        lines = results.listing(rows)
        if lines is None:
            sys.stderr.write("tarn-run: the helper's listing is not on the DOS screen\n")
        else:
            out.write(convert(b"".join(line + b"\r\n" for line in lines + [b""])))

    output = results.Output(run.output, fields) if run.output is not None else None
    if output is not None and run.helper_status != 1:
        out.write(convert(output.command_output() if options["only-output"] else output.as_editor_shows_it()))
        out.flush()
    status, message = results.exit_status(run.helper_status, run.exit_code, output,
                                          fields["OutputFile"] if fields else b"", rows)
    if message:
        sys.stderr.buffer.write(b"tarn-run: " + results.utf8(message) + b"\n")
    return status


def main():
    # Arguments as UTF-8 whatever the locale; a byte that is not UTF-8
    # stays recognisable (surrogateescape) for the error.
    argv = [os.fsencode(arg).decode("utf-8", "surrogateescape") for arg in sys.argv[1:]]
    try:
        options = parse(argv)
        if options.get("help"):
            sys.stdout.write(HELP)
            return 0
        if options["request"] is None:
            dos_texts(options)  # a text DOS cannot take stops here, before anything runs
    except UsageError as error:
        fail(str(error), results.USAGE)
    build_if_needed()
    work = tempfile.mkdtemp(prefix="tarn-run.")
    try:
        return show(options, Run(options, work))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
