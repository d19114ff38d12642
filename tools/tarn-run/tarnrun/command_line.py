"""tarn-run's command line: the help, the options and their checks."""

import argparse
import math
import os
import re
import textwrap
from dataclasses import dataclass, replace
from typing import Any, Optional, Tuple

from . import dos_environment, exit_statuses, report

HELP = r"""Usage: tarn-run [options] [--] DOS COMMAND...
       tarn-run [options] --request FILE

Does what the TARN editor does: writes a request, has TARNDOS.COM run one
DOS command on a DOS machine, and prints the output file as the editor shows
it, converted from code page 437 to UTF-8 with LF line ends, as the command
writes it (see --no-stream). The words of the
command are joined with blanks; a line feed in it starts another batch line.
The command goes to DOS in code page 437, at most 235 bytes (the request
holds 256; tarn-run adds a line of 15 first that frees room in DOS's
environment for the command's own SET and PATH, at least 512 bytes on every
machine, one of 6 that catches the exit code, and with --only-output one of
10 more that turns the shell's echo off). It runs from a batch file, where
% is special: write %% for one %. Quote for the Linux shell what it would
change: tarn-run --dir 'C:\SRC' 'ECHO %PATH%'.

Options:
  --machine NAME     the DOS machine (default {default}):
{machines}
                     A real-DOS machine needs the real-DOS files in
                     $TARN_REALDOS (default ~/.local/share/tarn/realdos,
                     or under $XDG_DATA_HOME when set), which
                     scripts/realdos-files of the source tree makes (its
                     README, "Real DOS"), and QEMU: ./tarn-run in the
                     source tree installs and builds the rest on its first
                     run there (scripts/build realdos); an installed
                     tarn-run needs qemu-system-x86 and has the rest
                     beside it. On every
                     machine C: is a disk made for the run from what DOS
                     can hold of the folder: 8.3 names in code page 437, no
                     links or special files, at most about 505 names at the
                     top and about 255 MB; what stays out is named and left
                     as it is. Afterwards only what DOS changed is carried
                     back, never over a file the host changed meanwhile. In
                     DOSBox, MOUNT and IMGMOUNT are refused. Every machine
                     runs in a sandbox that reaches nothing but the run's
                     own folders and the system's files, read-only.
  --mount DIR        the folder that is C: (default: the current folder)
  --tools DIR        a toolchain folder (again for more): a drive of its own
                     after D: (E:, F:...), its root and its BIN folder first
                     on PATH, made from what DOS can hold of DIR as C: is.
                     DOS cannot change DIR: DOSBox refuses a write there
                     (without its sandbox, and on the QEMU machines, DOS
                     writes to a throwaway disk, and a line says its writes
                     were dropped). The drive is kept in
                     ${XDG_CACHE_HOME:-~/.cache}/tarn/tools-disks and made
                     again only when DIR changed. DOSBox takes up to 20,
                     the QEMU machines 2, msdos4 1 (MS-DOS 4.00 sees two
                     hard disks at most: E: is a drive on D:'s disk)
  --dir DOSDIR       the DOS directory the command runs in (default C:\)
  --processor PROG   the command processor (default: the machine's shell)
  --only-output      print only what the command wrote: the shell's echo is
                     turned off and the helper's echo lines are left out
  --raw              print the bytes as they are: code page 437, CR LF (into
                     a pipe or a file; a terminal gets the output converted,
                     without the control strings DOS's output may hold)
  --screen           print the DOS window from the helper's start first
  --show-data        have the helper list the request, and print the listing
                     (--screen, --show-data and a request that lists its
                     data print the output only at the end)
  --no-stream        print the output file only once the run has ended.
                     Without it, what the command writes into the output file
                     is printed as it comes (on DOSBox within about 0.2 s),
                     and at the end the rest of the file; where what was
                     shown turns out not to be what the file holds (on a
                     real-DOS machine stopped at the time-out, what DOS had
                     not stored; a file written over), the file's account
                     wins: a line on standard error says so, and
                     --no-stream prints that account alone
  --cold             boot a QEMU machine's DOS for the run instead of starting
                     from the DOS it saved after its first boot (as
                     TARN_COLD=1 does)
  --request FILE     run this TRQ file as it is, instead of a command; its
                     paths are DOS paths, C: being the mounted folder; the
                     exit status is then the helper's process's, as a host
                     sees it, and standard error says what the helper
                     reported
  --keep DIR         keep the request, the batch file and the output file in
                     DIR
  --report FILE      write how the run ended into FILE as JSON, whole or not
                     at all: the status, its origin (dos, tarn-run or
                     machine), the DOS command's exit code, the reason, the
                     files that changed or did not come back, the machine,
                     the times (docs/tarn-run.md). FILE lies outside the
                     mounted folder, and is new, empty or an earlier report
  --report-fd N      write the same to the open file descriptor N (3 or more)
  --keys TEXT        type TEXT for a command that reads the keyboard (\r or
                     \n is Enter); nothing else is typed, but an Enter for
                     each pause of the helper's (with --show-data, or a
                     --request the helper rejects), which comes first; at
                     most 15 keys in all
  --timeout SECONDS  stop the DOS machine after this long (default 60; 0 or
                     none: no limit, a signal to tarn-run still ends it)
  --env NAME=VALUE   set a DOS variable in the environment the command gets,
                     the value as it is (% | < > too); --env NAME takes the
                     host's value (unset there: an error). Repeatable, the
                     last of a name wins. Names: letters, digits and
                     _-$#@!&~^'. (in capitals in DOS); values: code page 437,
                     no line end, not empty; at most 400 bytes in all
                     (NAME=VALUE and a NUL each)
  --list-left-out    name each host file left out of C: on a line of its
                     own (without it: the first five for each reason)
  --no-sandbox       run the DOS machine without its sandbox, for where none
                     can be made (no user namespaces, as in some
                     containers). The emulator then runs as the user, with
                     the network and every file the user can reach: DOSBox's
                     CONFIG -set can open a serial port or IPX to the
                     network or a host serial port (directserial), its KEYB
                     opens a host file by its path, a link in the folder
                     leads anywhere, and a fault in the emulator that DOS
                     code reaches runs on the host as the user. Without it, the emulator runs in a
                     bubblewrap sandbox: its own empty network, no host
                     folder but the system's, read-only, and the run's own;
                     tarn-run refuses to run where it cannot make one.
  -h, --help         show this help
  --version          show tarn-run's version and the helper's

Input: the command's standard input is NUL. On the real-DOS machines reading
NUL gives end of file at once, so a program that reads its input to the end
finishes; a line read through DOS's buffered input (int 21h AH=0Ah) still
waits for an Enter that never comes. In DOSBox reading NUL returns as many
bytes as asked for and never end of file: a program that reads to the end,
or a prompt (CHOICE), never finishes, and a line read by AH=0Ah fills the
output with beeps (BEL) up to its limit (116). Either way
the time-out ends it, as it ends a command that the command processor
asks "Abort, Retry, Fail?" for (a drive without a disk): the answer is
read from NUL too. --keys does not change that: its keys reach a program
that reads the keyboard through the BIOS (int 16h) or opens CON, never
what reads standard input (DOS's character input, int 21h AH=01h, 06h,
07h, 08h, 0Ah; handle 0; DOSBox's CHOICE, 4DOS's INKEY). "< CON" at the
end of the command's line makes the keyboard its standard input there:
--keys y 'CHOICE /C:YN Continue < CON'.

The folder: C: is a disk filled from what DOS can
hold of it, read once; nothing else is touched. After a run that ends, a host
file changes only where DOS changed it and the host did not meanwhile (its
content, mode, owner: else DOS's version goes beside it); a name left out
of C: is never written into. What DOS left on its disk is checked before
it names anything on the host, and nothing is written outside the folder.
A rewritten file keeps its mode, owner and group (where you may set them),
extended attributes, holes and hard links (a file with several names is
rewritten in place); a new file that is a copy of one that went in gets its
permissions. Not kept: the read-only, hidden and system attributes that DOS
set, and a rewrite is not atomic for a file with several names or one that
another user owns. DOSBox writes no file times: there what DOS wrote gets
the time the run ended.

Exit status:
{statuses}"""



def help_text(catalogue):
    """The help, with the machines of the catalogue (dosmachine)."""
    lines = []
    for machine in catalogue:
        words = textwrap.wrap(machine.title, 78 - 36)
        lines.append("%23s%-13s%s" % ("", machine.name, words[0]))
        lines += ["%36s%s" % ("", more) for more in words[1:]]
    return (HELP.replace("{default}", catalogue[0].name).replace("{machines}", "\n".join(lines))
            .replace("{statuses}", exit_statuses.help_lines()))


class UsageError(Exception):
    """A mistake on the command line; hint: point to --help."""

    def __init__(self, message, hint=False):
        super().__init__(message + (" (tarn-run --help lists the options)" if hint else ""))


def keys_text(text):
    """--keys in KEYS.COM's form: code page 437 characters, "~" for Enter,
    which TEXT writes as \\r, \\n or a line feed."""
    if "~" in text:
        raise UsageError("--keys cannot type ~ (write \\r for Enter)")
    text = text.replace("\\r", "~").replace("\\n", "~").replace("\r", "~").replace("\n", "~")
    try:
        text.encode("cp437")
    except UnicodeEncodeError as error:
        raise UsageError('--keys holds "%s", which code page 437 lacks' % text[error.start])
    return text


# The options that take a value, and the flags.
VALUED = ("--machine", "--mount", "--dir", "--processor", "--timeout", "--request", "--keep", "--keys", "--report",
          "--report-fd", "--tools", "--env")
# The options that may be given more than once, each value kept.
REPEATED = ("--tools", "--env")
FLAGS = ("--only-output", "--raw", "--screen", "--show-data", "--no-sandbox", "--no-stream", "--list-left-out",
         "--cold")


@dataclass(frozen=True)
class Options:
    """tarn-run's options, checked: machine is the catalogue's entry
    (dosmachine), the processor None until the machine's shell stands in
    for it, timeout in seconds (math.inf for none) and timeout_text as it
    was given, for the lines that name it; keys in KEYS.COM's form; words
    are the command's; report and report_fd, where --report and --report-fd
    write."""
    machine: Any = None
    mount: str = "."
    dir: str = "C:\\"
    processor: Optional[str] = None
    timeout: float = 60.0
    timeout_text: str = "60"
    request: Optional[str] = None
    keep: Optional[str] = None
    report: Optional[str] = None
    report_fd: Optional[int] = None
    keys: str = ""
    only_output: bool = False
    raw: bool = False
    screen: bool = False
    show_data: bool = False
    no_sandbox: bool = False
    no_stream: bool = False
    cold: bool = False
    list_left_out: bool = False
    words: Tuple[str, ...] = ()
    tools: Tuple[str, ...] = ()     # the toolchain folders, in order
    env: Tuple[Tuple[bytes, bytes], ...] = ()  # --env's (NAME, VALUE), code page 437
    help: bool = False
    version: bool = False


class Parser(argparse.ArgumentParser):
    """argparse with tarn-run's own lines for its mistakes: a UsageError,
    never a usage text and an exit of argparse's."""

    def __init__(self, argv):
        super().__init__(prog="tarn-run", add_help=False, allow_abbrev=False)
        self.argv = argv
        for name in VALUED:
            self.add_argument(name, action="append" if name in REPEATED else "store")
        for name in FLAGS:
            self.add_argument(name, action="store_true")
        self.add_argument("-h", "--help", action="store_true")
        self.add_argument("--version", action="store_true")
        # The command: every word from the first that is no option.
        self.add_argument("words", nargs=argparse.REMAINDER)

    def error(self, message):
        name = message.split(":")[0].replace("argument ", "").split("/")[-1]
        if "expected one argument" in message:
            raise UsageError("%s needs a value" % name, hint=True)
        if name in ("--help", "--version"):
            # -hx, --help=x: no option of that name.
            raise UsageError("unknown option %s" % next(
                arg for arg in self.argv
                if (arg.startswith("-h") and arg != "-h") or arg.startswith(("--help=", "--version="))), hint=True)
        raise UsageError("%s takes no value" % name, hint=True)


def check_tools(tools, machine):
    """Raises a UsageError where a --tools folder is missing or the
    machine has no drive left for one."""
    for folder in tools:
        if not os.path.isdir(folder):
            raise UsageError("no folder '%s' for --tools" % folder)
    room = len(machine.toolchain_drives)
    if len(tools) > room:
        raise UsageError("%s takes %s --tools folder%s (%s)" % (
            machine.name, "no" if room == 0 else "at most %d" % room, "" if room == 1 else "s",
            "it has no drive for one" if room == 0 else "a drive each"))


def joined(argv):
    """argv with each option's value joined to it (--keys=-x), so that a
    value may start with a hyphen, as a key typed with --keys may."""
    out = []
    i = 0
    while i < len(argv) and argv[i] != "--" and argv[i].startswith("-"):
        if argv[i] in VALUED and i + 1 < len(argv):
            out.append(argv[i] + "=" + argv[i + 1])
            i += 1
        else:
            out.append(argv[i])
        i += 1
    return out + argv[i:]


def parse(argv, catalogue):
    """The checked Options, or a UsageError; catalogue holds the
    machines, the default first."""
    parsed, unknown = Parser(argv).parse_known_args(joined(argv))
    words = parsed.words
    separated = words[:1] == ["--"]
    if separated:
        words = words[1:]
    elif words and words[0].startswith("-"):
        unknown.append(words[0])  # "-" or "-5", which argparse takes for a word
    if unknown:
        raise UsageError("unknown option %s" % unknown[0], hint=True)
    options = Options(mount=parsed.mount if parsed.mount is not None else ".",
                      dir=parsed.dir if parsed.dir is not None else "C:\\", processor=parsed.processor,
                      request=parsed.request, keep=parsed.keep, only_output=parsed.only_output, raw=parsed.raw,
                      screen=parsed.screen, show_data=parsed.show_data, no_sandbox=parsed.no_sandbox,
                      no_stream=parsed.no_stream, list_left_out=parsed.list_left_out, cold=parsed.cold,
                      words=tuple(words), tools=tuple(parsed.tools or ()), help=parsed.help, version=parsed.version)
    if options.help or options.version:
        return options

    name = parsed.machine if parsed.machine is not None else catalogue[0].name
    machine = next((machine for machine in catalogue if machine.name == name), None)
    if machine is None:
        raise UsageError("no DOS machine '%s'; there are %s" % (name, ", ".join(m.name for m in catalogue)))
    timeout = parsed.timeout if parsed.timeout is not None else "60"
    if not re.fullmatch(r"[0-9]+(\.[0-9]+)?|none", timeout):
        raise UsageError("--timeout takes a number of seconds, or 0 or none for no limit, not '%s'" % timeout)
    # 0 and none: no limit, an infinite time that every watchdog takes as it is.
    seconds = math.inf if timeout == "none" or float(timeout) == 0 else float(timeout)
    if not os.path.isdir(options.mount):
        raise UsageError("no folder '%s' to mount" % options.mount)
    check_tools(options.tools, machine)
    if options.request is not None:
        given = {"--dir": parsed.dir is not None, "--processor": parsed.processor is not None,
                 "--show-data": options.show_data, "--only-output": options.only_output}
        clash = sorted(name for name, there in given.items() if there)
        if clash:
            raise UsageError("%s does not go with --request: the request says it" % clash[0])
        if options.words:
            raise UsageError("a DOS command does not go with --request")
        if not os.path.isfile(options.request):
            raise UsageError("no request file '%s'" % options.request)
    elif not options.words:
        raise UsageError("no DOS command given", hint=True)
    keys = keys_text(parsed.keys if parsed.keys is not None else "")
    if options.keep is not None and os.path.exists(options.keep) and not os.path.isdir(options.keep):
        raise UsageError("--keep needs a folder, and '%s' is not one" % options.keep)
    report_fd = report_descriptor(parsed.report_fd)
    try:
        env = dos_environment.variables(parsed.env or [], os.environ)
    except dos_environment.VariableError as error:
        raise UsageError(str(error))
    if parsed.report is not None:
        why = report.refusal(parsed.report, options.mount)
        if why is not None:
            raise UsageError(why)
    return replace(options, machine=machine, timeout=seconds, timeout_text=timeout, keys=keys,
                   report=parsed.report, report_fd=report_fd, env=env)


def report_descriptor(text):
    """--report-fd's descriptor, an open one from 3 on (0 to 2 are the
    command's input, the output and tarn-run's lines), or None."""
    if text is None:
        return None
    if not re.fullmatch(r"[0-9]+", text) or int(text) < 3:
        raise UsageError("--report-fd takes an open file descriptor from 3 on, not '%s'" % text)
    try:
        os.fstat(int(text))
    except OSError:
        raise UsageError("--report-fd %s: no such open file descriptor" % text)
    return int(text)
