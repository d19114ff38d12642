"""What a run left behind, as tarn-run shows it: the output file as the
editor shows it or only what the command wrote, the DOS screen, the
helper's listing, and the exit status."""

import exit_statuses
from dosmachine import dos_names
from trq_request import EXIT_CODE_LINE, prefix, user_command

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

HELPER_FAILURE = b"System Error : "
OUTPUT_UNOPENED = HELPER_FAILURE + b"Unable to open output file "
BANNER = b"TARN DOS Command Manager"
# The helper's last words when DOS refused to load the command processor
# after the helper had given up its memory: plain, or for lack of memory.
LATE_FAILURES = (b"Unable to load command processor\r\n", b"Unable to load command processor: not enough memory\r\n")
SCREEN_WIDTH = 80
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


# Where EXITREC, run after the helper, writes the exit code of the last
# program the command ran, or "none".
LAST_PROGRAM_FILE = "ENDS.TXT"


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


def echo_lines(directory, command):
    """The echo lines the helper writes first into the output file; its
    text mode stores every LF as CR LF."""
    return (b"> cd " + directory + b"\n> " + command + b"\n\n").replace(b"\n", b"\r\n")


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


def screen_rows(data, ours):
    """The screen's rows without tarn-run's lines (the exit-code line under
    the command, the line that quiets the shell above it) and without the
    empty rows at the bottom."""
    rows = data.split(b"\r\n")
    if ours:
        rows = [row for row in rows if row != EXIT_CODE_LINE]
        # tarn-run's lines before the command (the one that quiets the
        # shell, the one that clears the spare variable) are the first of
        # the command in the echo lines ("> ") and in the listing (": "),
        # each on a row of its own; the command's own first line follows.
        for mark in (b"> ", b": "):
            for ahead in (prefix(True), prefix(False)):
                lines = ahead.rstrip(b"\n").split(b"\n")
                at = next((i for i, row in enumerate(rows[:-len(lines)]) if row.endswith(mark + lines[0])
                           and rows[i + 1:i + len(lines)] == lines[1:]), None)
                if at is not None:
                    rows[at:at + len(lines) + 1] = [rows[at][:-len(lines[0])] + rows[at + len(lines)]]
                    break
    while rows and not rows[-1]:
        rows.pop()
    return rows


def left_on_screen(rows, fields):
    """The screen rows after the helper's echo lines that are not the
    helper's own (its pause, its message when the output file would not
    open): what went to the screen instead of the output file."""
    if not fields:
        return []
    head = b"> cd " + fields["TargetDirectory"]
    starts = [i for i, row in enumerate(rows) if row == head[:SCREEN_WIDTH]]
    if not starts:
        return []
    shown = echo_lines(fields["TargetDirectory"], user_command(fields["CommandString"]))
    lines = shown.split(b"\r\n")[:-1]
    end = starts[-1] + sum(max(1, -(-len(line) // SCREEN_WIDTH)) for line in lines)
    return [row for row in rows[end:] if row.strip() and not row.startswith(HELPER_FAILURE)
            and row != b"Press ENTER to continue"]


def listing(rows):
    """The helper's "TRQ File Data:" listing from the screen rows, long
    lines joined again (a full row went on in the next), or None."""
    try:
        start = rows.index(b"TRQ File Data:")
        end = rows.index(b"Press ENTER to continue", start)
    except ValueError:
        return None
    lines = []
    wrapped = False
    for row in rows[start:end]:
        if wrapped:
            lines[-1] += row
        else:
            lines.append(row)
        wrapped = len(row) == SCREEN_WIDTH
    while lines and not lines[-1]:
        lines.pop()
    return lines


def unopened_output(rows):
    """The helper's line on the screen when it could not open the output
    file (a new one, or an existing one it may not write), or None."""
    return next((row for row in rows if row.startswith(OUTPUT_UNOPENED)), None)


def device_name(path):
    """The DOS device a path names (NUL, CON, COM1...), or None."""
    name = path.replace(b"/", b"\\").split(b"\\")[-1].split(b":")[-1].split(b".")[0].upper()
    return name if name.decode("latin-1") in DEVICES else None


def rejection(rows, status):
    """The helper's "System Error : " line when it rejected the request
    (status 1, the line on the screen before any banner), or None."""
    line = next((row for row in rows if row.startswith(HELPER_FAILURE)), None)
    if status == 1 and line is not None and not any(row.startswith(BANNER) for row in rows):
        return line
    return None


def late_failure(status, output):
    """The helper's one line after the echo lines when the command
    processor could not be loaded (status 255), or None."""
    if status == 255 and output.written_by_helper and output.body_is(LATE_FAILURES):
        return first_line(output.body_start())
    return None
