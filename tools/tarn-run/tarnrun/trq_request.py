"""The request tarn-run hands to the helper: DOS text from UTF-8, the TRQ
file written by `trq make`, and the fields read back from any TRQ file
(dosmachine/trq_file.py, with the layout that trq reports)."""

import subprocess

from .dos_environment import ROOM_LINE
from dosmachine import dos_names, errorlevel, trq_file
from . import d_drive

# Where the helper's files live: on D:, tarn-run's own folder (d_drive.py).
TRQ_FILE = d_drive.dos_path(d_drive.REQUEST).encode()
BATCH_FILE = d_drive.dos_path(d_drive.HELPERS_BATCH).encode()
OUTPUT_FILE = d_drive.dos_path(d_drive.OUTPUT).encode()

# DOSBox's COMMAND.COM /c ends with 0 whatever the command's exit code, so
# the code is caught in DOS: every LF of the command is a batch line, and
# this last line hands over to D:\R.BAT, which writes ERRORLEVEL to
# D:\CODE.TXT. Handing over without CALL keeps ERRORLEVEL; the @ keeps the
# shell from echoing the line into the output file. No CODE.TXT means the
# batch file ended before this line: then the exit code is the last
# program's that EXITREC noted (tarn_run.py).
EXIT_CODE_LINE = b"@" + d_drive.dos_path(d_drive.EXIT_CODE_BATCH).encode()
EXIT_CODE_SUFFIX = b"\n" + EXIT_CODE_LINE
EXIT_CODE_FILE = d_drive.EXIT_CODE

# With --only-output the shell echoes nothing: the batch starts with this
# line, which itself shows nowhere, so the output file holds only what the
# command wrote.
QUIET_PREFIX = b"@ECHO OFF\n"
# Then a line that clears the spare variable of the environment, which
# gives its room to the command's own SET and PATH (dos_environment.py).
ROOM_PREFIX = ROOM_LINE


def prefix(quiet):
    """tarn-run's own lines before the command; quiet: the shell echoes
    none of its lines."""
    return (QUIET_PREFIX if quiet else b"") + ROOM_PREFIX

class TextError(Exception):
    """Text that cannot go to DOS; the message says which and why."""


def dos_text(text, what, limit, why=""):
    """text (from the command line, UTF-8) as code page 437 bytes; why
    explains limit in the error."""
    try:
        data = text.encode("cp437")
    except UnicodeEncodeError as error:
        bad = text[error.start]
        if "\udc80" <= bad <= "\udcff":  # a byte that was not UTF-8
            raise TextError("%s is not UTF-8 text" % what)
        raise TextError('%s holds "%s" (U+%04X), which code page 437 lacks' % (what, bad, ord(bad)))
    if len(data) > limit:
        raise TextError("%s is %d bytes in code page 437; at most %d fit%s" % (what, len(data), limit, why))
    return data


def exit_code_batches(by_variable):
    """R.BAT and the batch files it hands over to: they write ERRORLEVEL to
    D:\\CODE.TXT, as every DOS machine finds an exit code
    (dosmachine/errorlevel.py); by_variable, through the shell's
    %ERRORLEVEL%. {file name: bytes}"""
    return errorlevel.files(d_drive.EXIT_CODE_BATCH, d_drive.dos_path("").encode(),
                            d_drive.dos_path(EXIT_CODE_FILE).encode(), by_variable)


def make_request(trq, path, command, directory, processor, show_data, quiet):
    """Writes the TRQ file for command (code page 437 bytes) with trq;
    quiet: the shell echoes none of its lines."""
    subprocess.run([trq, "make", "--command", prefix(quiet) + command + EXIT_CODE_SUFFIX, "--dir", directory,
                    "--processor", processor, "--trq-file", TRQ_FILE, "--batch", BATCH_FILE,
                    "--output", OUTPUT_FILE, "--show-data", "1" if show_data else "0", path],
                   check=True, stdout=subprocess.DEVNULL)


def layout(trq):
    """The TRQ record's layout, as trq reports it from the one struct."""
    return trq_file.Layout(trq)


def read_request(path, layout):
    """The fields tarn-run reads back from a TRQ file, the texts as bytes up
    to their NUL, or None when it is not a request's size (the helper turns
    it away)."""
    with open(path, "rb") as file:
        data = file.read()
    if len(data) != layout.size:
        return None
    fields = {name: layout.text(data, name) for name in ("CommandString", "TargetDirectory", "CommandProcessor",
                                                        "BatchFile", "OutputFile")}
    fields["ShowData"] = layout.number(data, "ShowData")
    return fields


def ours(command_string):
    """Whether CommandString ends with tarn-run's exit-code line."""
    return command_string.endswith(EXIT_CODE_SUFFIX)


def user_command(command_string):
    """The command as the user gave it: CommandString without our lines."""
    if not ours(command_string):
        return command_string
    command = command_string[:-len(EXIT_CODE_SUFFIX)]
    for line in (QUIET_PREFIX, ROOM_PREFIX):
        command = command[len(line):] if command.startswith(line) else command
    return command


def short_name(name):
    """The DOS name of one name in a request's path (code page 437 bytes),
    or None when DOS cannot hold it. A request's path may name a longer
    name, which DOS cuts to 8.3 (the name to 8 bytes, the extension after
    the first dot to 3) before it opens the file; what is left is held to
    the one rule of which names DOS holds, dos_names.dos_name."""
    base, dot, extension = name.partition(b".")
    dos, _ = dos_names.dos_name((base[:8] + dot + extension.split(b".")[0][:3]).decode("cp437"))
    return dos.encode("cp437") if dos else None
