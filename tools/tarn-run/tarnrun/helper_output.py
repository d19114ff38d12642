"""What the helper and its batch left on the DOS machine's disks, as
tarn-run reads and shows it: the output file as the editor shows it or
only what the command wrote, the numbers the batch wrote (the helper's
status, the exit code, EXITREC's last program), text from code page 437;
and tarn-run's exit statuses by name, from exit_statuses.py's table. The
screen is helper_screen.py's."""

from . import exit_statuses
from dosmachine import dos_names
from .helper_screen import HELPER_FAILURE, echo_lines
from .trq_request import user_command

DEVICES = dos_names.DEVICES

# Exit statuses of tarn-run besides the DOS command's own exit code
# (exit_statuses.py says when each is given).
REJECTED = exit_statuses.number("REJECTED")
USAGE = exit_statuses.number("USAGE")
SIGNAL_AFTER_CARRY_BACK = exit_statuses.number("SIGNAL_AFTER_CARRY_BACK")
DAMAGED_DISK = exit_statuses.number("DAMAGED_DISK")
DISK_FULL = exit_statuses.number("DISK_FULL")
NOT_CARRIED_BACK = exit_statuses.number("NOT_CARRIED_BACK")
CONFLICT = exit_statuses.number("CONFLICT")
OUTPUT_ERROR = exit_statuses.number("OUTPUT_ERROR")
EXIT_CODE_UNKNOWN = exit_statuses.number("EXIT_CODE_UNKNOWN")
TIME_OUT = exit_statuses.number("TIME_OUT")
FAILED_BEFORE_COMMAND = exit_statuses.number("FAILED_BEFORE_COMMAND")
LATE_LOAD_FAILURE = exit_statuses.number("LATE_LOAD_FAILURE")
UNKNOWN_COMMAND = exit_statuses.number("UNKNOWN_COMMAND")
BROKEN_PIPE = exit_statuses.number("BROKEN_PIPE")
OUTPUT_TOO_LONG = exit_statuses.number("OUTPUT_TOO_LONG")

# The helper's last words when DOS refused to load the command processor
# after the helper had given up its memory: plain, or for lack of memory.
LATE_FAILURES = (b"Unable to load command processor\r\n", b"Unable to load command processor: not enough memory\r\n")
# How much of the body's start a message of the helper's is looked for in.
HEAD = 4096

# What each DOS machine's shell writes, as the last thing before tarn-run's
# line, for a command it cannot find: DOSBox's, FreeCOM's and MS-DOS's
# words (the last without the name).
UNKNOWN_COMMAND_MESSAGES = [b"Illegal command: %s.\r\n", b"Bad command or filename - \"%s\"\r\n",
                            b"Bad command or filename - \"%s\".\r\n", b"\r\nBad command or file name\r\n"]
# Commands the shells know themselves: never an unknown command, whatever
# they print.
BUILTINS = set(b"""ATTRIB BEEP BREAK CALL CD CHCP CHDIR CHOICE CLS COPY CTTY DATE DEL DELETE DIR DIRS
ECHO ERASE EXIT FOR GOTO HELP IF LFNFOR LH LOADFIX LOADHIGH MD MEMORY MKDIR PATH PAUSE POPD PROMPT PUSHD
RD REM REN RENAME RMDIR SET SHIFT SUBST TIME TRUENAME TYPE VER VERIFY VOL""".split())


# A file that holds a number holds no more than this (tarn-run reads one
# byte more).
NUMBER_BYTES = 64


def exit_number(data):
    """The status or exit code (0..255) that a file written in DOS holds
    as a decimal line, None when there is no file or it holds no such
    number: the command may have changed it."""
    text = data.strip() if data is not None and len(data) <= NUMBER_BYTES else b""
    return int(text) if text.isdigit() and int(text) < 256 else None


class LastProgram:
    """What EXITREC noted: answered (it was resident to the end), code (the
    exit code of the last program the command ran, None when none ran),
    and whether the command processor was the machine's shell, which ends
    with 0 after a batch file that ran no program."""

    def __init__(self, data, shell):
        self.code = exit_number(data)
        self.answered = (data or b"").strip() == b"none" or self.code is not None
        self.shell = shell


def utf8(data):
    """Code page 437 text with CR LF line ends as UTF-8 with LF."""
    return data.decode("cp437").replace("\r\n", "\n").encode("utf-8")


def utf8_blocks(blocks):
    """utf8 over the blocks of one text: a CR at a block's end waits for
    what follows it."""
    held = b""
    for block in blocks:
        block = held + block
        held = block[-1:] if block.endswith(b"\r") else b""
        if len(block) > len(held):
            yield utf8(block[:len(block) - len(held)])
    if held:
        yield utf8(held)


def first_line(data):
    return data.split(b"\r\n")[0].split(b"\n")[0]


def last_command_word(command):
    """The program name of the command's last batch line, as the shell
    takes it (up to a blank or a switch), or None for none."""
    lines = [line.strip() for line in command.split(b"\n") if line.strip()]
    if not lines:
        return None
    line = lines[-1].lstrip(b"@").lstrip()
    word = line.replace(b"\t", b" ").replace(b"/", b" ").split(b" ")[0]
    return word or None


class Output:
    """The output file (an output_file.OutputFile, read in blocks and no
    further than its limit): the helper's echo lines (as they would read
    without tarn-run's lines) and the rest, the body, which starts at
    body_from."""

    def __init__(self, file, fields):
        command = fields["CommandString"]
        shown = user_command(command)
        written = echo_lines(fields["TargetDirectory"], command)
        self.file = file
        self.written_by_helper = file.read(0, len(written)) == written
        if self.written_by_helper:
            self.echo, self.body_from = echo_lines(fields["TargetDirectory"], shown), len(written)
        else:
            self.echo, self.body_from = b"", 0
        self.command = shown

    def printout(self, only_body, start=None):
        """What tarn-run prints of the file, unconverted, in blocks: the
        echo lines as the editor shows them (unless only_body) and the
        body; from start, an offset in the file past the echo lines, the
        body from there alone."""
        if start is None:
            if not only_body and self.echo:
                yield self.echo
            start = self.body_from
        yield from self.file.blocks(start)

    def body_start(self, count=HEAD):
        return self.file.read(self.body_from, count)

    def body_is(self, texts):
        """Whether the body is one of texts."""
        size = self.file.length - self.body_from
        return any(size == len(text) and self.body_start(size) == text for text in texts)

    def helper_failure(self):
        """The helper's own message when it gave up before the command ran."""
        if self.written_by_helper and self.body_start().startswith(HELPER_FAILURE):
            return first_line(self.body_start())
        return None

    def command_unknown(self):
        """Whether the shell did not know the last line's command: the body
        ends with the shell's own message for that very name, and the name
        is not one of the shell's own commands."""
        word = last_command_word(self.command)
        if word is None or word.split(b".")[0].upper() in BUILTINS:
            return False
        start = max(self.body_from, self.file.length - 300)
        tail = self.file.read(start, 300).upper()
        return any(tail.endswith((message % word if b"%s" in message else message).upper())
                   for message in UNKNOWN_COMMAND_MESSAGES)


def device_name(path):
    """The DOS device a path names (NUL, CON, COM1...), or None."""
    name = path.replace(b"/", b"\\").split(b"\\")[-1].split(b":")[-1].split(b".")[0].upper()
    return name if name.decode("latin-1") in DEVICES else None


def late_failure(status, output):
    """The helper's one line after the echo lines when the command
    processor could not be loaded (status 255), or None."""
    if status == 255 and output.written_by_helper and output.body_is(LATE_FAILURES):
        return first_line(output.body_start())
    return None
