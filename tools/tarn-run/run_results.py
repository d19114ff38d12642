"""What a run left behind, as tarn-run shows it: the output file as the
editor shows it or only what the command wrote, the DOS screen, the
helper's listing, and the exit status."""

import re

from trq_request import EXIT_CODE_LINE, user_command

# Exit statuses of tarn-run besides the DOS command's own exit code.
REJECTED = 1
USAGE = 2
TIME_OUT = 124
FAILED_BEFORE_COMMAND = 125
LATE_LOAD_FAILURE = 126
UNKNOWN_COMMAND = 127

# DOSBox's shell echoes a batch line as the prompt (drive, folder, ">"),
# the line after % expansion and a bare LF.
SHELL_ECHO = re.compile(rb"(?:^|(?<=\n))[A-Za-z]:\\[^\r\n>]*>[^\r\n]*\n")
# What DOSBox's shell writes for a command it cannot find.
UNKNOWN = re.compile(rb"(?:^|\n)Illegal command: [^\r\n]*\.\r\n\Z")
HELPER_FAILURE = b"System Error : "
SCREEN_WIDTH = 80


def utf8(data):
    """Code page 437 text with CR LF line ends as UTF-8 with LF."""
    return data.decode("cp437").replace("\r\n", "\n").encode("utf-8")


def first_line(data):
    return data.split(b"\r\n")[0].split(b"\n")[0]


def echo_lines(directory, command):
    """The echo lines the helper writes first into the output file; its
    text mode stores every LF as CR LF."""
    return (b"> cd " + directory + b"\n> " + command + b"\n\n").replace(b"\n", b"\r\n")


class Output:
    """The output file: the helper's echo lines (as they would read
    without tarn-run's exit-code line) and the rest, the body."""

    def __init__(self, data, fields):
        command = fields["CommandString"]
        shown = user_command(command)
        written = echo_lines(fields["TargetDirectory"], command)
        if data.startswith(written):
            self.echo, self.body = echo_lines(fields["TargetDirectory"], shown), data[len(written):]
        else:
            self.echo, self.body = b"", data
        self.batch_lines = shown.split(b"\n")

    def as_editor_shows_it(self):
        return self.echo + self.body

    def command_output(self):
        """The body without the shell's echo of each batch line. A line
        that starts with @ is not echoed; the search goes on from each echo
        removed, so output before it stays."""
        body = self.body
        at = 0
        for line in self.batch_lines:
            if line.startswith(b"@"):
                continue
            echo = SHELL_ECHO.search(body, at)
            if not echo:
                break
            body = body[:echo.start()] + body[echo.end():]
            at = echo.start()
        return body

    def helper_failure(self):
        """The helper's own message when it gave up before the command ran."""
        if self.echo and self.body.startswith(HELPER_FAILURE):
            return first_line(self.body)
        return None

    def command_unknown(self):
        return bool(UNKNOWN.search(self.command_output()))


def screen_rows(data, exit_code_line):
    """The screen's rows without tarn-run's exit-code line (shown under the
    command in the listing and the echo lines) and without the empty rows
    at the bottom."""
    rows = data.split(b"\r\n")
    if exit_code_line:
        rows = [row for row in rows if row != EXIT_CODE_LINE]
    while rows and not rows[-1]:
        rows.pop()
    return rows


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


def exit_status(helper_status, exit_code, output, output_file, screen_rows):
    """tarn-run's exit status after a run, and the message for standard
    error (bytes) or None. helper_status is the helper's process status;
    exit_code the ERRORLEVEL that tarn-run's line caught, or None; output
    the Output, or None when there is no output file (named output_file)."""
    if helper_status == 1:
        return REJECTED, next((row for row in screen_rows if row.startswith(HELPER_FAILURE)), None)
    if output is None:
        return FAILED_BEFORE_COMMAND, b"the helper could not open its output file " + output_file
    if helper_status == 255:
        return LATE_LOAD_FAILURE, first_line(output.body)
    if output.helper_failure():
        return FAILED_BEFORE_COMMAND, output.helper_failure()
    if output.command_unknown():
        return UNKNOWN_COMMAND, None
    return (helper_status if exit_code is None else exit_code), None
