#!/usr/bin/env python3
"""tarn-run as a person runs it, each row one run through the helper in
DOSBox: the exit status, standard output and standard error exactly, and
that nothing is left behind (the temporary folder empty, the mounted folder
holding only what the row says).

    tarn_run_cases.py SOURCE_DIR BUILD_DIR

TARN_RUN_CASES=TEXT runs only the checks whose name holds TEXT. The rows
for a real-DOS machine run where it can (TARN_REALDOS). Exits 77 (skipped)
when dosbox is not installed."""

import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

# An .EXE header asking for more memory than DOS has: DOS refuses to load
# it only after the helper has given up its memory (helper status 255).
HUNGRY_EXE = struct.pack("<2s12H", b"MZ", 0, 1, 0, 2, 0xFFFF, 0xFFFF, 0, 0x100, 0, 0, 0, 0x1C).ljust(512, b"\0")
EXITCODE = "EXITCODE.COM"  # a setup value: copied from the build's DOS tools
DIR = "DIR"  # a setup value: an empty folder
TOOL = "TOOL"  # a setup value: copied from the real-DOS files' TOOLS (scripts/realdos-files)
REAL_DOS_FILE = "REAL_DOS_FILE"  # a setup value: copied from the real-DOS files themselves (4DOS.COM)


HERE = os.path.dirname(os.path.abspath(__file__))

import dosmachine as machine
import suite
from tarnrun.helper_version import banner_version

MACHINE_NAMES = machine.NAMES


def DOSBOX(m):
    return not m.real_kernel


def REAL_MODE(m):
    return m.real_kernel and m.cpu_mode == "REAL"


def V86_MODE(m):
    return m.real_kernel and m.cpu_mode == "V86"


def REAL_MODE_OF(family):
    """The kind of machine: that DOS in real mode."""
    return lambda m: REAL_MODE(m) and m.family == family


with open(os.path.join(HERE, "..", "..", "..", "tools", "VERSION")) as version_file:
    VERSION = version_file.read()


def printer(code):
    """A .COM that prints "printed by PRT" and exits with code: in the
    command processor's place it never runs the batch file."""
    return bytes([0xB4, 0x09, 0xBA, 0x0C, 0x01, 0xCD, 0x21, 0xB8, code, 0x4C, 0xCD, 0x21]) + b"printed by PRT\r\n$"


# Reads standard input in blocks until DOS says it has ended.
READ_ALL = bytes([0xB4, 0x3F, 0xBB, 0, 0, 0xB9, 16, 0, 0xBA, 0x20, 1, 0xCD, 0x21, 0x09, 0xC0, 0x75, 0xEF,
                  0xB8, 0, 0x4C, 0xCD, 0x21])
REBOOT = b"\xCD\x19"  # int 19h: the machine starts again
RESET = b"\xB0\xFE\xE6\x64\xEB\xFE"  # pulses the reset line through the keyboard controller
POWER_OFF = b"\xB0\x00\xE6\xF4\xEB\xFE"  # writes 0 to the port where the machine's POWEROFF powers off
RESTARTED_ON_REAL_DOS = ("tarn-run: the exit code is unknown: the DOS machine restarted or stopped while the command"
                         " ran; the folder is as it was, without DOS's changes\n")
# Texts that the host of a QEMU machine once read as the machine's own
# (a floppy change, a second boot), and the same with a mark, as the tools
# now send them: FORGE.COM writes them to the screen through the BIOS
# (which copies it to the console, COM1), to COM1 through DOS (AUX), to
# COM1 and COM2 by port I/O, to every port from 800h to BFFh (where the
# tools' own channel is), and to standard output.
FORGED = ("<<HOST MEDIUM 0>>\r\n<<HOST MEDIUM 0 0123456789ABCDEF>>\r\n<<HOST OFF 0123456789ABCDEF>>\r\n"
          "Booting from Hard Disk...\r\nBooting from Hard Disk...\r\n")
FORGE = bytes.fromhex(
    "be6d01ac3c247409b40ebb0700cd10ebf2"  # the screen: int 10h AH=0Eh, each character up to the $
    "b440bb030089f181e96e01ba6d01cd21"  # AUX: int 21h AH=40h, handle 3
    "baf803e81f00baf802e81900"  # COM1, COM2: out, once the line status says the port is free
    "ba0008e82e004281fa000c72f6"  # ports 800h to BFFh: out
    "b409ba6d01cd21b8004ccd21"  # standard output: int 21h AH=09h; exit 0
    "be6d01ac3c24741288c483c205eca82074fb83ea0588e0eeebe9c3"
    "be6d01ac3c247403eeebf8c3") + FORGED.encode() + b"$"
READ_KEY = b"\xB4\x00\xCD\x16\xB4\x4C\xCD\x21"  # waits for a key (int 16h), exits with its character
# Reads a character from standard input through DOS (int 21h AH=08h, no
# echo), exits with it: NUL's, unless the line redirects it from CON.
READ_INPUT = b"\xB4\x08\xCD\x21\xB4\x4C\xCD\x21"
# Writes "a" by AH=02h, "b" by AH=06h, "c" CR LF by AH=09h, reads by AH=06h
# (DL=FFh) and by AH=01h, which echoes what it read from standard input
# (NUL: a 0 byte).
CHARACTERS = bytes.fromhex("B402B261CD21" "B406B262CD21" "B409BA2201CD21" "B406B2FFCD21" "B401CD21"
                           "B8004CCD21") + b"c\r\n$"
# Writes "abc" CR LF to standard output, then 0 bytes, which sets the
# file's size where it is (NASM, a DJGPP program, does so), closes
# handles 1 and 2, so that nothing of the file is open in the running
# program, and waits 18 timer ticks on the BIOS's count before it ends.
SIZE_SET = bytes.fromhex("B440BB0100B90500BA3601CD21" "B44031C9CD21" "B43ECD21B43E43CD21"
                         "B840008EC0268B166C0026A16C0029D083F81272F5" "B8004CCD21") + b"abc\r\n"
# Creates D:\BIG.DAT and writes 65,024-byte blocks into it until a write
# fails or falls short.
FILL = bytes.fromhex("B43C31C9BA2001CD21721093B440B900FE31D2CD21720439C874F1B8004CCD21") + b"D:\\BIG.DAT\0"
# Writes lines of 62 x's to standard output, 64,512 bytes a call, until a
# write fails or falls short.
FLOOD = bytes.fromhex("BF2D01B9F00351B93E00B078F3AAB80D0AAB59E2F1B440BB0100B900FCBA2D01CD21720439C874EDB8004CCD21")
# All of the output file that tarn-run prints, as the documents state it,
# and what it prints of FLOOD's: the file's start to there, less the
# helper's echo lines of --only-output.
OUTPUT_LIMIT = 8 << 20
FLOOD_ECHO = b"> cd C:\\\r\n> @ECHO OFF\r\n@SET TARNROOM=\r\nFLOOD\r\n@D:\\R\r\n\r\n"
FLOOD_SHOWN = ((FLOOD_ECHO + (b"x" * 62 + b"\r\n") * (OUTPUT_LIMIT // 64))[:OUTPUT_LIMIT][len(FLOOD_ECHO):]
               .replace(b"\r\n", b"\n").decode())
TOO_LONG_LIVE = ("tarn-run: the output passed 8 MB (8,388,608 bytes) as the command ran, all that tarn-run reads and"
                 " prints of it: the DOS machine was stopped there; the folder is as it was, without DOS's changes\n")
# The temporary folder while D: fills up: C:'s disk, D:'s room of 16 MB
# and what DOSBox writes before its watch sees D: past it; unbounded, it
# took gigabytes.
TEMP_BOUND = 64 << 20
E7 = b"@ECHO OFF\r\nEXITCODE 7\r\n"
# What a hostile program writes to steer the user's terminal, in two
# writes (AH=40h) 10 timer ticks apart, the first ending inside a title
# (OSC) so that a run that shows the output as it comes gets it split:
# the title, the clipboard (OSC 52), a clear screen and colours (which
# ANSI.SYS has), ^A and ^L, and a cursor report (6n) that would type the
# terminal's answer. The STI after the first write: STREAM.COM's hook
# returns from it with interrupts off on the QEMU machines (measured),
# and the timer would stand still.
ESCAPES = bytes.fromhex(
    "B440BB0100B90700BA3401CD21"    # write(1, title's start, 7)
    "FB31C08EC0268B366C04"          # sti; si = the BIOS tick count (0:46Ch)
    "26A16C0429F083F80A72F5"        # wait until it is 10 ticks on
    "B440BB0100B92900BA3B01CD21"    # write(1, the rest, 41)
    "B8004CCD21") + (b"A\x1b]0;ow" b"ned\x07B\x1b]52;c;aGk=\x07C\x1b[2J\x1b[31mD\x1b[0m\x01\x0c\x1b[6nE\r\n")
ESCAPES_ON_A_TERMINAL = "ABC\x1b[2J\x1b[31mD\x1b[0m\u263a\u2640\u2190[6nE\n"
ESCAPES_PIPED = "A\x1b]0;owned\x07B\x1b]52;c;aGk=\x07C\x1b[2J\x1b[31mD\x1b[0m\x01\x0c\x1b[6nE\n"
# Puts ESC ] 0 ; CR t BEL LF straight into video memory over the first 8
# characters of the screen ("TARN DOS" of the helper's banner).
VIDEO = bytes.fromhex("B800B88EC0BE1701" "31FFB90800ACAA47E2FB" "B8004CCD21") + b"\x1b]0;\rt\x07\n"
# A build that fails on its last line, one that passes after a failure,
# and a batch file that CALLs it and goes on.
BUILDS = b"@ECHO OFF\r\nECHO building\r\nEXITCODE 7\r\nEXITCODE 0\r\n"
OUTER = b"@ECHO OFF\r\nCALL BUILD\r\nECHO after\r\n"
UNKNOWN = ("tarn-run: the exit code is unknown: the command processor %s ran neither tarn-run's last line nor a"
           " program; it ended with %d\n")
ON_SCREEN = ("tarn-run: some of the command's output went to the DOS screen, not the output file (a program wrote"
             " it with the BIOS or straight to video memory); --screen shows it\n")
# Writes "by the BIOS" CR LF with the BIOS's teletype (int 10h AH=0Eh),
# and "video" straight into video memory on row 40 of the 50-row screen:
# neither reaches the output file.
BIOS_WRITE = bytes.fromhex("BE1601" "AC" "3C24" "7409" "B40E" "BB0700" "CD10" "EBF2" "B8004C" "CD21") + b"by the BIOS\r\n$"
VIDEO_WRITE = bytes.fromhex("B800B8" "8EC0" "BF0019" "BE1901" "B90500" "B407" "AC" "AB" "E2FC" "B8004C" "CD21") + b"video"
ON_DOSBOX_SCREEN = ("tarn-run: some of the command's output went to the DOS screen, not the output file (a program"
                    " wrote it with the BIOS or straight to video memory, or DOSBox's shell sent it there after a line"
                    " with a redirection in a batch file that the command ran); --screen shows it\n")
UNKNOWN_NAME = ("tarn-run: the shell did not know the command %s of the command's last line (its own message for it"
                " ends the output)\n")
STILL_WAITING = (' (a command that waits for keys, or for an answer to "Abort, Retry, Fail?" on a drive without'
                 " a disk, never ends); the folder is as it was, without DOS's changes\n")


def echo(directory, command):
    """The helper's echo lines as tarn-run prints them."""
    return "> cd %s\n> %s\n\n" % (directory, command)


def ran(command):
    """The output of a command run in C:\\ by DOSBox's shell, which echoes
    the batch line first."""
    return echo("C:\\", command) + "C:\\>" + command + "\n"


BANNER = ("TARN DOS Command Manager %s for Windows 3.1x\n\n" % banner_version() +
          "This window is running a DOS command for the TARN editor\n"
          "Output will be captured on completion\n\n")
LISTING = ("TRQ File Data:\n\n"
           "     Data Format            : 1\n"
           "     System Type            : 0\n"
           "     System UI              : 0\n"
           "     Operating Mode         : 0\n"
           "     Target Directory       : C:\\\n"
           "     Command Processor      : Z:\\COMMAND.COM\n"
           "     Command String         : ECHO hi\n"
           "     TRQ File               : D:\\TARN.TRQ\n"
           "     Output File            : D:\\TARN.OUT\n"
           "     Batch File             : D:\\TARN.BAT\n")
LONGEST = "ECHO " + "x" * 230  # 235 bytes: with tarn-run's lines the field is full

# The machines of the environment's rows: each DOS in real mode, and one
# in virtual-8086 mode.
ENVIRONMENT_MACHINES = [("DOSBox", lambda m: not m.real_kernel), ("FreeDOS", REAL_MODE_OF("FreeDOS")),
                        ("MS-DOS 4.00", REAL_MODE_OF("MS-DOS 4.00")),
                        ("Enhanced DR-DOS", REAL_MODE_OF("Enhanced DR-DOS")), ("SvarDOS", REAL_MODE_OF("SvarDOS")),
                        ("MS-DOS 4.00 in virtual-8086 mode", lambda m: V86_MODE(m) and m.family == "MS-DOS 4.00")]


def first_line_of(family):
    """What the shell writes before the command's output: SvarCOM's /C
    ends a line first."""
    return "\n" if family == "SvarDOS" else ""


# Prints the value of the variable V in its environment, as it is, with
# no line end (int 21h AH=40h).
PRINT_V = bytes.fromhex("8e062c0031ff26803d00742e26813d563d740a4726807dff0075f8ebe983c70289fe26803d00740347ebf789f9"
                        "29f1061f89f2bb0100b440cd21b8004ccd21")

# Row keys: name; args (after --mount; "{REQ}" is the request made from
# request, trq make options); status, out (str, or bytes for --raw) and err
# expected exactly ("{REQ}" and "{MOUNT}" in err stand for the paths);
# setup, files and folders put in the mounted folder first (a row whose
# TOOL or REAL_DOS_FILE files are not there is skipped); leaves, the new
# files the run leaves there (default none) and removes, those it deletes;
# outside, files put in a folder beside the mounted one ("{OUTSIDE}" in
# args is its path), which must be byte for byte as before;
# terminal, standard output is a pseudo-terminal (on_terminal.py);
# mount, the mounted folder's
# name; stdout, "full" or "closed" for a standard output that fails;
# prefix, out is only how standard output starts;
# machine, the kind of DOS machine the row needs (a test on its
# capabilities; the first that can run here is "{MACHINE}" in args, and
# the row is skipped where none can);
# live, standard output is read as it comes: it must show this much (str)
# and nothing more for LIVE_GAP seconds while the command runs (with
# at_end, never so long); temp_under, the temporary folder must take less
# than this many bytes all along; report, what --report {REPORT} (a file
# beside the mounted folder) must hold: its status, origin, DOS exit code
# and reason's key, and where given the files changed (None: no report).
ROWS = [
    dict(name="a DOS program's exit code", args=["EXITCODE", "42"], setup={EXITCODE: EXITCODE},
         status=42, out=ran("EXITCODE 42"), err=""),
    dict(name="exit code 255, the ladder's top", args=["EXITCODE 255"], setup={EXITCODE: EXITCODE},
         status=255, out=ran("EXITCODE 255"), err=""),
    dict(name="a program's own 124 is not the time-out", args=["--only-output", "EXITCODE 124"],
         setup={EXITCODE: EXITCODE}, status=124, out="",
         err="tarn-run: 124 is the DOS command's own exit code, not tarn-run's (--report's origin tells them apart)\n"),
    dict(name="lines of one command: the last one's exit code, --only-output without the shell's echo",
         args=["--only-output", "EXITCODE 3\nECHO two\n@ECHO three"], setup={EXITCODE: EXITCODE},
         status=3, out="two\nthree\n", err=""),
    dict(name="unknown command", args=["NOSUCH"],
         status=127, out=ran("NOSUCH") + "Illegal command: NOSUCH.\n", err=UNKNOWN_NAME % "NOSUCH"),
    dict(name="missing directory", args=["--dir", "C:\\NOPE", "ECHO hi"], status=125,
         out=echo("C:\\NOPE", "ECHO hi") + "System Error : Cannot change directory to C:\\NOPE\n",
         err="tarn-run: System Error : Cannot change directory to C:\\NOPE\n"),
    dict(name="missing command processor", args=["--processor", "C:\\NOPE.COM", "ECHO hi"], status=125,
         out=echo("C:\\", "ECHO hi") + "System Error : Unable to run command processor C:\\NOPE.COM : Error 2\n",
         err="tarn-run: System Error : Unable to run command processor C:\\NOPE.COM : Error 2\n"),
    dict(name="command processor too big: a late failure", args=["--processor", "C:\\BIG.EXE", "ECHO hi"],
         setup={"BIG.EXE": HUNGRY_EXE}, status=126,
         out=echo("C:\\", "ECHO hi") + "Unable to load command processor: not enough memory\n",
         err="tarn-run: Unable to load command processor: not enough memory\n"),
    dict(name="code page 437 both ways", args=["ECHO café ß ½"],
         status=0, out=ran("ECHO café ß ½") + "café ß ½\n", err=""),
    dict(name="--raw: code page 437 and CR LF", args=["--raw", "--only-output", "ECHO café"],
         status=0, out=b"caf\x82\r\n", err=""),
    # A terminal (standard output a pseudo-terminal) gets no control
    # string and sees the other controls; a pipe gets the bytes.
    *[dict(name="a terminal gets DOS's output without its title and clipboard strings" + (", " + flag if flag else ""),
           terminal=True, args=[flag, "--only-output", "ESCAPES"] if flag else ["--only-output", "ESCAPES"],
           setup={"ESCAPES.COM": ESCAPES}, status=0, out=ESCAPES_ON_A_TERMINAL, err="")
      for flag in ["", "--no-stream", "--raw"]],
    dict(name="a terminal gets the shell's echo and the command's output filtered alike", terminal=True,
         args=["ESCAPES"], setup={"ESCAPES.COM": ESCAPES}, status=0, out=ran("ESCAPES") + ESCAPES_ON_A_TERMINAL,
         err=""),
    dict(name="a terminal on real DOS: the output as the serial port brings it, filtered", machine=REAL_MODE,
         terminal=True, args=["--machine", "{MACHINE}", "--only-output", "ESCAPES"], setup={"ESCAPES.COM": ESCAPES},
         status=0, out=ESCAPES_ON_A_TERMINAL, err=""),
    dict(name="a pipe gets DOS's output byte for byte", args=["--only-output", "ESCAPES"],
         setup={"ESCAPES.COM": ESCAPES}, status=0, out=ESCAPES_PIPED, err=""),
    dict(name="a pipe gets DOS's output byte for byte, --raw", args=["--raw", "--only-output", "ESCAPES"],
         setup={"ESCAPES.COM": ESCAPES}, status=0, out=ESCAPES[ESCAPES.index(b"A\x1b"):], err=""),
    *[dict(name="--screen: control bytes in video memory as the window shows them%s" % where, terminal=terminal,
           args=["--screen", "--only-output", "VIDEO"], setup={"VIDEO.COM": VIDEO}, status=0,
           out="----- screen -----\n\u2190]0;\u266at\u2022\u25d9" + BANNER[len("TARN DOS"):]
           + echo("C:\\", "VIDEO").rstrip("\n") + "\n----- output -----\n", err="")
      for terminal, where in [(False, ""), (True, ", on a terminal")]],
    dict(name="%% for one %", args=["--only-output", "ECHO 50%% done"], status=0, out="50% done\n", err=""),
    dict(name="the longest command", args=[LONGEST], status=0, out=ran(LONGEST) + "x" * 230 + "\n", err=""),
    dict(name="the longest command with --only-output", args=["--only-output", LONGEST[:-10]], status=0,
         out="x" * 220 + "\n", err=""),
    dict(name="command too long for --only-output", args=["--only-output", LONGEST[:-9]], status=2, out="",
         err="tarn-run: the command is 226 bytes in code page 437; at most 225 fit"
             " (the request holds 256, 31 of them tarn-run's own lines)\n"),
    dict(name="--screen from the helper's start", args=["--screen", "ECHO hi"], status=0,
         out="----- screen -----\n" + BANNER + echo("C:\\", "ECHO hi").rstrip("\n") + "\n----- output -----\n"
         + ran("ECHO hi") + "hi\n", err=""),
    dict(name="--show-data prints the listing", args=["--show-data", "ECHO hi"], status=0,
         out=LISTING + "\n" + ran("ECHO hi") + "hi\n", err=""),
    dict(name="--show-data with --only-output: tarn-run's lines show nowhere",
         args=["--show-data", "--only-output", "ECHO hi"], status=0, out=LISTING + "\nhi\n", err=""),
    dict(name="time-out: what reached the output file so far, then why",
         args=["--timeout", "3", "--only-output", "ECHO before\n:L\nECHO x\nGOTO L"], status=124,
         out="before\nx\nx\n", prefix=True,
         err='tarn-run: stopped after 3 s: the DOS command "ECHO before\\n:L\\nECHO x\\nGOTO L" was still'
             ' running' + STILL_WAITING),
    # A request as a host writes it, run as it is: the status is the one
    # the host sees, the helper's process's (DOSBox's COMMAND.COM /c ends
    # with 0), and its files are where it says.
    dict(name="--request: the status the host sees", args=["--request", "{REQ}"],
         setup={EXITCODE: EXITCODE, "SUB": DIR},
         request=["--command", "EXITCODE 7", "--batch", "C:\\SUB\\B.BAT", "--output", "OUT.TXT"],
         status=0, out=ran("EXITCODE 7"), leaves={"OUT.TXT", "SUB/B.BAT"}, err=""),
    dict(name="--request whose output file has a long name: DOS's 8.3 name is found",
         args=["--request", "{REQ}"], setup={"SUB": DIR},
         request=["--command", "@ECHO long", "--output", "C:\\SUB\\longname.output"],
         status=0, out=echo("C:\\", "@ECHO long") + "long\n", leaves={"TARN.BAT", "SUB/LONGNAME.OUT"}, err=""),
    dict(name="--request the helper rejects: its line as it is, then whose copy it read",
         args=["--request", "{REQ}"], request=["--size", "100"], status=1, out="",
         err="tarn-run: System Error : TRQ file 'D:\\TARN.TRQ' is the wrong size\n"
             "tarn-run: D:\\TARN.TRQ is tarn-run's copy of {REQ}\n"),
    dict(name="--request whose output file cannot be opened: the helper's status and line",
         args=["--request", "{REQ}"], request=["--output", "C:\\NODIR\\X.OUT"], status=0, out="",
         err="tarn-run: System Error : Unable to open output file C:\\NODIR\\X.OUT : Error 2\n"),
    dict(name="--request whose output file is a device", args=["--request", "{REQ}"],
         request=["--output", "NUL", "--batch", "C:\\B.BAT"], status=0, out="", leaves={"B.BAT"},
         err="tarn-run: the output file is the device NUL: there is no output to print\n"),
    # A batch file whose name does not end in .BAT is no batch file to the
    # command processor: it says so in the output file, and the host gets
    # status 0.  The request's processor is the machine's shell.
    *[dict(name="--request whose batch file is not a .BAT: %s" % family, machine=kind,
           args=["--request", "{REQ}"] + (["--machine", "{MACHINE}"] if kind else []),
           request=["--batch", "C:\\T.TXT", "--output", "C:\\T.OUT"] + (["--processor", "C:\\COMMAND.COM"] if kind else []),
           status=0, out=echo("C:\\", "ECHO hello") + message, leaves={"T.OUT", "T.TXT"}, err="")
      for family, kind, message in [
          ("DOSBox", None, "Illegal command: C:\\T.TXT.\n"),
          ("FreeDOS", REAL_MODE_OF("FreeDOS"), 'Bad command or filename - "C:\\T.TXT".\n'),
          ("MS-DOS 4.00", REAL_MODE_OF("MS-DOS 4.00"), "Bad command or file name\n")]],
    # Standard input is NUL: MS-DOS 4.00's DATE waits there for a line,
    # and with the date on its command line asks nothing. Its question
    # shows as it is asked; the output file, on the disk of a machine
    # stopped at the time-out, holds less.
    dict(name="MS-DOS 4.00's DATE waits for a line from NUL", machine=REAL_MODE_OF("MS-DOS 4.00"),
         args=["--machine", "{MACHINE}", "--timeout", "10", "--only-output", "DATE"], status=124,
         out="Current date is ", prefix=True,
         err="tarn-run: the output file holds less than was shown as the command ran; --no-stream prints the"
             " file's account alone\n"
             'tarn-run: stopped after 10 s: the DOS command "DATE" was still running' + STILL_WAITING),
    dict(name="MS-DOS 4.00's DATE waits for a line from NUL: --no-stream, the file's account",
         machine=REAL_MODE_OF("MS-DOS 4.00"),
         args=["--machine", "{MACHINE}", "--timeout", "10", "--only-output", "--no-stream", "DATE"], status=124,
         out="", err='tarn-run: stopped after 10 s: the DOS command "DATE" was still running' + STILL_WAITING),
    dict(name="MS-DOS 4.00's DATE with the date given ends", machine=REAL_MODE_OF("MS-DOS 4.00"),
         args=["--machine", "{MACHINE}", "--only-output", "DATE 12-31-1999"], status=0, out="", err=""),
    # A critical error that the command meets itself asks "Abort, Retry,
    # Fail?" of standard input, NUL, which never answers.
    *[dict(name="DIR A: without a disk never ends: %s" % family, machine=REAL_MODE_OF(family),
           args=["--machine", "{MACHINE}", "--timeout", "10", "--only-output", "--no-stream", "DIR A:"], status=124,
           out="",
           err='tarn-run: stopped after 10 s: the DOS command "DIR A:" was still running' + STILL_WAITING)
      for family in ("FreeDOS", "MS-DOS 4.00", "Enhanced DR-DOS")],
    # DOSBox's shell puts the console back after a redirected line: what
    # follows goes to the screen, and tarn-run says so.
    dict(name="output after a redirection in DOSBox: on the screen, and said", machine=lambda m: not m.real_kernel,
         args=["--only-output", "ECHO x > NUL\nECHO after"], status=0, out="",
         err="tarn-run: some of the command's output went to the DOS screen, not the output file (DOSBox's shell"
             " sends it there after a line with a redirection: line 1 of the command); --screen shows it\n"),
    dict(name="output after a redirection in DOSBox, with --screen", machine=lambda m: not m.real_kernel,
         args=["--screen", "--only-output", "ECHO x > NUL\nECHO after"], status=0, out="----- screen -----\n",
         prefix=True,
         err="tarn-run: some of the command's output went to the DOS screen, not the output file (DOSBox's shell"
             " sends it there after a line with a redirection: line 1 of the command); the screen above shows it\n"),
    # A program that writes with the BIOS or into video memory: on the
    # screen alone, on every machine, and the line names that cause.
    *[dict(name="output written with the BIOS and into video memory: %s" % family, machine=kind,
           args=["--machine", "{MACHINE}", "--only-output", "BIOSOUT\nVIDOUT"],
           setup={"BIOSOUT.COM": BIOS_WRITE, "VIDOUT.COM": VIDEO_WRITE}, status=0, out="\n" if blank else "", err=err)
      for family, kind, blank, err in [("DOSBox", lambda m: not m.real_kernel, False, ON_DOSBOX_SCREEN),
                                       ("FreeDOS", REAL_MODE_OF("FreeDOS"), False, ON_SCREEN),
                                       ("SvarDOS", REAL_MODE_OF("SvarDOS"), True, ON_SCREEN)]],
    # DOSBox's shell runs the command before a | and drops the rest
    # without a word (a | in quotes is text): tarn-run says so.
    dict(name="a pipe in DOSBox: only its first command runs, and it is said", machine=lambda m: not m.real_kernel,
         args=["--only-output", 'ECHO "a|b"\nTYPE F.TXT | FIND "X"'], setup={"F.TXT": b"one\r\nXtwo\r\n"}, status=0,
         out='"a|b"\none\nXtwo\n',
         err="tarn-run: line 2 of the command holds a pipe, and DOSBox's shell runs only the command before the |"
             ' ("TYPE F.TXT | FIND "X""): what follows it did not run\n'),
    dict(name="output after a redirection on real DOS: in the output file", machine=REAL_MODE,
         args=["--machine", "{MACHINE}", "--only-output", "ECHO x > NUL\nECHO after"], status=0, out="after\n",
         err=""),
    # DOSBox's D: is tarn-run's own host folder, and DOSBox's own MOUNT and
    # IMGMOUNT could give DOS any host folder: dosbox-run puts DOSBox in its
    # secure mode, which refuses both (their exit code is 0). A sentinel
    # folder beside the mounted one, with a floppy image, stays as it was.
    dict(name="DOSBox refuses MOUNT and IMGMOUNT of a host folder outside", machine=lambda m: not m.real_kernel,
         args=["--machine", "{MACHINE}", "--only-output",
               'MOUNT E "{OUTSIDE}"\nIMGMOUNT F "{OUTSIDE}/F.IMG" -t floppy\nCOPY OWNED.TXT E:\\K.TXT\nMD E:\\NEW\n'
               "COPY OWNED.TXT F:\\K.TXT"],
         setup={"OWNED.TXT": b"owned\r\n"}, outside={"K.TXT": b"sentinel\r\n", "F.IMG": suite.empty_floppy()},
         status=0, err="",
         out="This operation is not permitted in secure mode.\n" * 2 + "Illegal Path.\nUnable to make: E:\\NEW.\nIllegal Path.\n"),
    # A restart on real DOS: a reset through the keyboard controller, or
    # int 19h, which boots again without one.
    dict(name="a real-DOS machine reset during the command", machine=REAL_MODE,
         args=["--machine", "{MACHINE}", "--only-output", "RESET"], setup={"RESET.COM": RESET},
         status=123, out="", err=RESTARTED_ON_REAL_DOS),
    dict(name="a real-DOS machine booted again by int 19h", machine=REAL_MODE,
         args=["--machine", "{MACHINE}", "--only-output", "BOOT"], setup={"BOOT.COM": REBOOT},
         status=123, out="", err=RESTARTED_ON_REAL_DOS),
    dict(name="a real-DOS machine powered off by the command", machine=REAL_MODE,
         args=["--machine", "{MACHINE}", "--only-output", "OFF"], setup={"OFF.COM": POWER_OFF},
         status=123, out="", err=RESTARTED_ON_REAL_DOS),
    # The machine's control texts, written by a program, are its output
    # and nothing more: the run goes on and DOS's changes come back. What
    # went to the screen is named as any text there is. (--no-stream: the
    # live output shows what reaches COM2 as it comes.)
    *[dict(name="control texts written by a program: " + m.name, machine=lambda c, n=m.name: c.name == n,
           args=["--machine", "{MACHINE}", "--no-stream", "--only-output", "FORGE\nECHO kept>KEPT.TXT"],
           setup={"FORGE.COM": FORGE}, status=0,
           out=("\n" if m.blank_line_first else "") + FORGED.replace("\r\n", "\n"), err=ON_SCREEN,
           leaves={"KEPT.TXT"})
      for m in machine.catalogue("") if m.real_kernel],
    # Output beyond what tarn-run's drive D: holds, printed at the end:
    # MS-DOS's TYPE stops at the full disk (FreeCOM's reads on, to the
    # time-out), and tarn-run prints the file's first 8 MB.
    dict(name="output that fills the DOS disk",
         machine=lambda m: m.type_stops_when_full and m.cpu_mode == "REAL",
         args=["--machine", "{MACHINE}", "--timeout", "300", "--no-stream", "--only-output", "TYPE BIG.TXT"],
         setup={"BIG.TXT": b"".join(b"line %07d of a long text file\r\n" % i for i in range(600000))},
         status=116, out="line 0000000 of a long text file\n", prefix=True,
         err="tarn-run: the DOS disk D: filled up (D: holds the output file); what the command wrote may be cut"
             " short\ntarn-run: the output file holds more than the 8 MB (8,388,608 bytes) that tarn-run reads and"
             " prints of it: what came after was not printed\n"),
    # A program that fills D:: it holds 16 MB more than tarn-run put there
    # on every machine, a disk that DOS finds full on the QEMU machines,
    # a folder of tarn-run's on DOSBox, which is stopped once it passes
    # that; the temporary folder stays small meanwhile.
    *[dict(name="a program that fills D:: " + m.name, machine=lambda c, n=m.name: c.name == n,
           args=["--machine", "{MACHINE}", "--only-output", "FILL"], setup={"FILL.COM": FILL}, status=119,
           out="\n" if m.blank_line_first else "", temp_under=TEMP_BOUND,
           err=("tarn-run: the DOS disk D: filled up (DOSBox's drive, a folder of tarn-run's, holds 16 MB more than"
                " tarn-run put there), and the DOS machine was stopped there: what the command wrote may be cut"
                " short; the folder is as it was, without DOS's changes\n" if not m.real_kernel else
                # Where DOS stores what fits of the last write, the
                # batch's own files then find no room: no exit code.
                ("tarn-run: the exit code is unknown: the DOS machine restarted or stopped while the command ran\n"
                 if m.writes_what_fits else "") +
                "tarn-run: the DOS disk D: filled up (D: holds the output file); what the command wrote may be cut"
                " short\n"))
      for m in machine.catalogue("") if m.cpu_mode == "REAL"],
    # A program that writes without end: tarn-run prints the output file's
    # first 8 MB, as it comes, and stops the machine there; or at the end,
    # where D: filled up first.
    *[dict(name="output past the limit: %s" % what, machine=kind,
           args=["--machine", "{MACHINE}", "--timeout", "300"] + options + ["--only-output", "FLOOD"],
           setup={"FLOOD.COM": FLOOD}, status=116, out=FLOOD_SHOWN, err=err)
      for what, kind, options, err in [
          ("DOSBox, as it comes", lambda m: not m.real_kernel, [], TOO_LONG_LIVE),
          ("real DOS, as it comes through the serial port", REAL_MODE, [], TOO_LONG_LIVE),
          ("DOSBox, at the end", lambda m: not m.real_kernel, ["--no-stream"],
           "tarn-run: the DOS disk D: filled up (DOSBox's drive, a folder of tarn-run's, holds 16 MB more than"
           " tarn-run put there), and the DOS machine was stopped there: what the command wrote may be cut short;"
           " the folder is as it was, without DOS's changes\n"
           "tarn-run: the output file holds more than the 8 MB (8,388,608 bytes) that tarn-run reads and prints of it:"
           " what came after was not printed\n")]],
    # FreeCOM's IF stops working after a REN; its %ERRORLEVEL% does not.
    dict(name="the exit code after a REN, where the shell knows %ERRORLEVEL%",
         machine=lambda m: m.errorlevel_variable,
         args=["--machine", "{MACHINE}", "--only-output", "REN A.TXT C.TXT\nEXITCODE 7"],
         setup={EXITCODE: EXITCODE, "A.TXT": b"a\r\n"}, status=7, out="", err="", leaves={"C.TXT"},
         removes={"A.TXT"}),
    # Keys: none but the helper's pauses', and --keys for the command.
    dict(name="no key reaches a command that reads the keyboard", args=["--timeout", "3", "--only-output", "KEY"],
         setup={"KEY.COM": READ_KEY}, status=124, out="",
         err='tarn-run: stopped after 3 s: the DOS command "KEY" was still running' + STILL_WAITING),
    dict(name="--keys types for the command", args=["--keys", "A", "--only-output", "KEY"],
         setup={"KEY.COM": READ_KEY}, status=65, out="", err=""),
    dict(name="--keys on real DOS", machine=REAL_MODE, args=["--machine", "{MACHINE}", "--keys", "\\r", "--only-output",
                                                          "KEY"], setup={"KEY.COM": READ_KEY}, status=13, out="",
         err=""),
    # --keys fills the BIOS keyboard buffer: what reads standard input
    # (DOS's character calls, handle 0, CHOICE) reads NUL, unless the
    # command's own line redirects it from CON, the keyboard. The key's
    # code is IN's exit code: one below 116, which tarn-run's own
    # statuses would otherwise be told apart from with a line.
    *[dict(name="--keys and standard input%s: %s" % (where, what), machine=kind,
           args=["--machine", "{MACHINE}", "--no-stream", "--keys", "a", "--only-output", command],
           setup={"IN.COM": READ_INPUT}, status=status, out="", err=err)
      for where, kind in [("", lambda m: not m.real_kernel), (" on real DOS", REAL_MODE)]
      for what, command, status, err in [
          ("AH=08h reads NUL, not the key", "IN", 0, ""),
          ("AH=08h with < CON gets the key", "IN < CON", ord("a"), "")]],
    dict(name="--keys and DOSBox's CHOICE, which reads standard input: the time-out",
         args=["--timeout", "3", "--keys", "y", "--only-output", "CHOICE /C:YN Continue"], status=124, out="",
         err='tarn-run: stopped after 3 s: the DOS command "CHOICE /C:YN Continue" was still running' + STILL_WAITING),
    dict(name="--keys and DOSBox's CHOICE with < CON: the answer's number",
         args=["--no-stream", "--keys", "y", "--only-output", "CHOICE /C:YN Continue < CON"], status=1, out="",
         err=""),
    dict(name="--keys and 4DOS's INKEY, which reads standard input: the time-out",
         args=["--processor", "C:\\4DOS.COM", "--timeout", "3", "--no-stream", "--keys", "Y", "--only-output",
               'INKEY /K"YN" Continue %%key'], setup={"4DOS.COM": REAL_DOS_FILE}, status=124, out="",
         err='tarn-run: stopped after 3 s: the DOS command "INKEY /K"YN" Continue %%key" was still running'
             + STILL_WAITING),
    dict(name="--keys and 4DOS's INKEY with < CON: the key",
         args=["--processor", "C:\\4DOS.COM", "--no-stream", "--keys", "Y", "--only-output",
               'INKEY /K"YN" Continue %%key < CON\nECHO key=%key'], setup={"4DOS.COM": REAL_DOS_FILE}, status=0,
         out="ContinueY\nkey=Y\n", err=""),
    dict(name="--keys and the helper's Enters beyond the keyboard buffer",
         args=["--show-data", "--keys", "x" * 14, "ECHO hi"], status=2, out="",
         err="tarn-run: --keys holds 14 keys, and 2 Enters for the helper's pauses come first; the keyboard buffer"
             " holds 15\n"),
    # tarn-run's own refusals: nothing runs.
    dict(name="command too long", args=[LONGEST + "x"], status=2, out="",
         err="tarn-run: the command is 236 bytes in code page 437; at most 235 fit"
             " (the request holds 256, 21 of them tarn-run's own lines)\n"),
    dict(name="character code page 437 lacks", args=["ECHO 5 €"], status=2, out="",
         err='tarn-run: the command holds "€" (U+20AC), which code page 437 lacks\n'),
    dict(name="--dir too long", args=["--dir", "C:\\" + "D" * 258, "X"], status=2, out="",
         err="tarn-run: --dir is 261 bytes in code page 437; at most 260 fit\n"),
    dict(name="bad --timeout", args=["--timeout", "abc", "X"], status=2, out="",
         err="tarn-run: --timeout takes a number of seconds, or 0 or none for no limit, not 'abc'\n"),
    dict(name="unknown option", args=["--frob", "X"], status=2, out="",
         err="tarn-run: unknown option --frob (tarn-run --help lists the options)\n"),
    dict(name="unknown DOS machine", args=["--machine", "amiga", "X"], status=2, out="",
         err="tarn-run: no DOS machine 'amiga'; there are " + ", ".join(MACHINE_NAMES) + "\n"),
    dict(name='a mount path with " and %', mount='a"b%c',
         args=["--only-output", "ECHO hi>F.TXT"], status=0, out="", err="", leaves={"F.TXT"}),
    dict(name="a line longer than the machine's shell reads", machine=lambda m: m.batch_line,
         args=["--machine", "{MACHINE}", "--only-output", "ECHO " + "x" * 123], status=2, out="",
         err="tarn-run: line 1 of the command is 128 bytes; the shell of {MACHINE} reads at most 127 of a batch"
             " line\n"),
    dict(name="--version", args=["--version"], status=0,
         out="tarn-run %s (TARNDOS %s)\n" % (VERSION.strip(), banner_version()), err=""),
    # Where tarn-run's own last line does not run (a batch file started
    # without CALL does not come back; DOSBox's shell runs no line after a
    # CALL), the exit code is the last program's that EXITREC noted, 0 when
    # none ran; on every machine. SvarCOM's /C ends a line first.
    *[row for m, first in [(m, "\n" if m.blank_line_first else "") for m in machine.catalogue("")] for row in [
        dict(name="a build that fails, started without CALL: " + m.name, machine=lambda c, n=m.name: c.name == n,
             args=["--machine", "{MACHINE}", "--only-output", "BUILD"], setup={EXITCODE: EXITCODE, "BUILD.BAT": E7},
             status=7, out=first, err=""),
        dict(name="a build that passes, started without CALL: " + m.name, machine=lambda c, n=m.name: c.name == n,
             args=["--machine", "{MACHINE}", "BUILD"], setup={EXITCODE: EXITCODE, "BUILD.BAT": BUILDS},
             status=0, out=echo("C:\\", "BUILD"), prefix=True, err=""),
        dict(name="CALL of a build that fails: " + m.name, machine=lambda c, n=m.name: c.name == n,
             args=["--machine", "{MACHINE}", "CALL BUILD"], setup={EXITCODE: EXITCODE, "BUILD.BAT": E7},
             status=7, out=echo("C:\\", "CALL BUILD"), prefix=True, err=""),
        dict(name="CALL of a build that passes: " + m.name, machine=lambda c, n=m.name: c.name == n,
             args=["--machine", "{MACHINE}", "--only-output", "CALL BUILD"],
             setup={EXITCODE: EXITCODE, "BUILD.BAT": BUILDS}, status=0, out=first + "building\n", err=""),
        dict(name="a batch file that CALLs a build that fails: " + m.name, machine=lambda c, n=m.name: c.name == n,
             args=["--machine", "{MACHINE}", "--only-output", "OUTER"],
             setup={EXITCODE: EXITCODE, "BUILD.BAT": E7, "OUTER.BAT": OUTER}, status=7,
             out=first + ("after\n" if m.real_kernel else ""), err=""),
        dict(name="a batch file whose last line is built in: " + m.name, machine=lambda c, n=m.name: c.name == n,
             args=["--machine", "{MACHINE}", "--only-output", "LAST"],
             setup={EXITCODE: EXITCODE, "LAST.BAT": E7 + b"ECHO done\r\n"}, status=7, out=first + "done\n",
             err="")]],
    dict(name="no line after a CALL runs in DOSBox's shell, and no program ran: 0",
         args=["--only-output", "CALL BOX\nECHO after the call\nEXITCODE 7"],
         setup={EXITCODE: EXITCODE, "BOX.BAT": b"@ECHO in box\r\n"}, status=0, out="in box\n", err=""),
    # A program in the command processor's place runs nothing.
    dict(name="a command processor's own 1 is not a rejection", args=["--processor", "C:\\PRT1.COM", "ECHO hi"],
         setup={"PRT1.COM": printer(1)}, status=123, out=echo("C:\\", "ECHO hi") + "printed by PRT\n",
         err=UNKNOWN % ("C:\\PRT1.COM", 1)),
    dict(name="a command processor's own 255 is not a late failure",
         args=["--processor", "C:\\PRT255.COM", "ECHO hi"], setup={"PRT255.COM": printer(255)}, status=123,
         out=echo("C:\\", "ECHO hi") + "printed by PRT\n", err=UNKNOWN % ("C:\\PRT255.COM", 255)),
    # D:'s files are DOS's to change: what the command left there is read,
    # not trusted.
    dict(name="a command that leaves no number where tarn-run's last line writes the exit code",
         args=["--only-output", "COPY NOOP.BAT D:\\R.BAT >NUL\nCOPY JUNK.TXT D:\\CODE.TXT >NUL"],
         setup={"NOOP.BAT": b"@REM\r\n", "JUNK.TXT": b"junk\r\n"}, status=123, out="",
         err="tarn-run: the exit code is unknown: D:\\CODE.TXT, where tarn-run's last line writes it, holds no"
             " exit code\n"),
    dict(name="a machine that restarts", args=["--only-output", "BOOT"], setup={"BOOT.COM": REBOOT},
         status=123, out="",
         err="tarn-run: the exit code is unknown: the DOS machine restarted or stopped while the command ran\n"),
    # 127 only for the shell's own message on the last line's command.
    dict(name="text like the shell's message, printed by ECHO", args=["--only-output", "ECHO Illegal command: foo."],
         status=0, out="Illegal command: foo.\n", err=""),
    dict(name="text like the shell's message, the last line of a file", args=["--only-output", "TYPE ILL.TXT"],
         setup={"ILL.TXT": b"x\r\nIllegal command: ILL.\r\n"}, status=0, out="x\nIllegal command: ILL.\n", err=""),
    dict(name="an unknown command, then a known one", args=["--only-output", "NOSUCH\nECHO hi"],
         status=0, out="Illegal command: NOSUCH.\nhi\n", err=""),
    dict(name="a known command, then an unknown one", args=["--only-output", "ECHO hi\nNOSUCH"],
         status=127, out="hi\nIllegal command: NOSUCH.\n", err=UNKNOWN_NAME % "NOSUCH"),
    # --only-output turns the shell's echo off rather than guessing at lines.
    dict(name="--only-output keeps a line that looks like the shell's echo",
         args=["--only-output", "@ECHO OFF\nTYPE FAKE.TXT"], setup={"FAKE.TXT": b"C:\\>fake prompt line\r\nsecond\r\n"},
         status=0, out="C:\\>fake prompt line\nsecond\n", err=""),
    # Output that cannot be written: one line and a status of its own.
    dict(name="standard output on a full disk", args=["ECHO hi"], stdout="full", status=122, out="",
         err="tarn-run: cannot write standard output: No space left on device\n"),
    dict(name="standard output closed", args=["ECHO hi"], stdout="closed", status=122, out="",
         err="tarn-run: cannot write standard output: Bad file descriptor\n"),
    dict(name="--keep into a folder that cannot be made", args=["--keep", "/dev/null/kept", "ECHO hi"],
         status=122, out="", err="tarn-run: cannot keep the files in /dev/null/kept: Not a directory\n"),
    # Input: DOSBox's NUL never ends; the FreeDOS machines' does.
    dict(name="reading NUL to its end in DOSBox: the time-out", args=["--timeout", "3", "--only-output", "READALL"],
         setup={"READALL.COM": READ_ALL}, status=124, out="",
         err='tarn-run: stopped after 3 s: the DOS command "READALL" was still running' + STILL_WAITING),
    dict(name="reading NUL to its end on real DOS", machine=REAL_MODE,
         args=["--machine", "{MACHINE}", "--only-output", "READALL\nECHO read"], setup={"READALL.COM": READ_ALL},
         status=0, out="read\n", err=""),
    dict(name="--machine with real DOS", machine=REAL_MODE, args=["--machine", "{MACHINE}", "ECHO hello"],
         status=0, out=ran("ECHO hello") + "hello\n", err=""),
    dict(name="--machine with real DOS: what DOS writes and deletes reaches the folder", machine=REAL_MODE,
         args=["--machine", "{MACHINE}", "--only-output", "ECHO made>NEW.TXT\nDEL OLD.TXT"],
         setup={"OLD.TXT": b"old\r\n", "SUB": DIR}, status=0, out="", err="", leaves={"NEW.TXT"}, removes={"OLD.TXT"}),
    dict(name="--machine with real DOS in virtual-8086 mode: the status of the last line", machine=V86_MODE,
         args=["--machine", "{MACHINE}", "--only-output", "EXITCODE 9"], setup={EXITCODE: EXITCODE},
         status=9, out="", err=""),
    dict(name="a command and --request", args=["--request", "{REQ}", "ECHO"], request=[], status=2, out="",
         err="tarn-run: a DOS command does not go with --request\n"),
    # The output as it is written: the first line shows while SLEEP waits
    # (110 ticks, 6 s) before the second, on each kind of machine; on
    # SvarDOS, whose shell does not run with STREAM.COM resident, only at
    # the end. SvarCOM's /C writes a blank line first.
    *[dict(name="the output as it is written: %s" % family, machine=kind,
           args=["--machine", "{MACHINE}", "--only-output", "ECHO first\nSLEEP 110\nECHO second"],
           setup={"SLEEP.COM": EXITCODE}, live=first + "first\n", at_end=not streams, status=0,
           out=first + "first\nsecond\n", err="")
      for family, kind, first, streams in [("DOSBox", lambda m: not m.real_kernel, "", True),
                                           ("FreeDOS", REAL_MODE_OF("FreeDOS"), "", True),
                                           ("MS-DOS 4.00", REAL_MODE_OF("MS-DOS 4.00"), "", True),
                                           ("Enhanced DR-DOS", REAL_MODE_OF("Enhanced DR-DOS"), "", True),
                                           ("SvarDOS", REAL_MODE_OF("SvarDOS"), "\n", False),
                                           ("virtual-8086 mode", lambda m: V86_MODE(m) and not m.blank_line_first,
                                            "", True)]],
    dict(name="the output as it is written: characters, $-strings and the echo of a read", machine=REAL_MODE,
         args=["--machine", "{MACHINE}", "--only-output", "CHARS"], setup={"CHARS.COM": CHARACTERS}, status=0,
         out="abc\n\0", err=""),
    dict(name="the output as it is written: the editor's view, the shell's echo with it",
         args=["ECHO first\nSLEEP 110\nECHO second"], setup={"SLEEP.COM": EXITCODE},
         live=echo("C:\\", "ECHO first\nSLEEP 110\nECHO second") + "C:\\>ECHO first\nfirst\nC:\\>SLEEP 110\n",
         status=0, out=echo("C:\\", "ECHO first\nSLEEP 110\nECHO second") + "C:\\>ECHO first\nfirst\n"
         "C:\\>SLEEP 110\nC:\\>ECHO second\nsecond\n", err=""),
    # What is shown as the command runs is the output file's bytes: in
    # DOSBox, a write of 0 bytes there shows no zeros where the file
    # holds text (before it, DOSBox writes out what it holds of the file),
    # and on every machine a program that waits for the timer after its
    # output ends. NASM under a resident DPMI host does such a write.
    *[row for family, kind in [("DOSBox", lambda m: not m.real_kernel), ("FreeDOS", REAL_MODE_OF("FreeDOS")),
                               ("virtual-8086 mode", lambda m: V86_MODE(m) and m.family == "FreeDOS")]
      for row in [
          dict(name="the output as it is written: a write of 0 bytes after the text, then a wait: %s" % family,
               machine=kind, args=["--machine", "{MACHINE}", "--only-output", "SIZESET"],
               setup={"SIZESET.COM": SIZE_SET}, status=0, out="abc\n", err=""),
          dict(name="the output as it is written: NASM under a resident DPMI host: %s" % family, machine=kind,
               args=["--machine", "{MACHINE}", "--only-output", "PATH C:\\TOOLS\nCWSDPMI -p\nNASM -v"],
               setup={"TOOLS": DIR, "TOOLS/CWSDPMI.EXE": TOOL, "TOOLS/NASM.EXE": TOOL}, status=0,
               out="CWSDPMI V0.90+ (r7) Copyright (C) 2010 CW Sandmann  ABSOLUTELY NO WARRANTY\n"
                   "NASM version 2.16.01 compiled on Dec 21 2022\n", err="")]],
    # --report: each kind of end that needs a real run, as JSON.
    *[dict(name="--report: " + what, machine=kind, args=["--machine", "{MACHINE}", "--report", "{REPORT}"] + args,
           setup=dict({EXITCODE: EXITCODE}, **setup), status=status, out=out, prefix=True, err=err, leaves=leaves,
           removes=removes, report=report)
      for what, kind, args, setup, status, out, err, leaves, removes, report in [
          ("the DOS command's code, and the files it changed", DOSBOX,
           ["--only-output", "ECHO made>NEW.TXT\nDEL OLD.TXT\nEXITCODE 42"], {"OLD.TXT": b"old\r\n"}, 42, "", "",
           {"NEW.TXT"}, {"OLD.TXT"},
           dict(status=42, origin="dos", dos_exit_code=42, key="dos-exit-code",
                changed=[{"path": "NEW.TXT", "change": "new"}, {"path": "OLD.TXT", "change": "deleted"}])),
          ("the DOS command's own 124", DOSBOX, ["--only-output", "EXITCODE 124"], {}, 124, "",
           "tarn-run: 124 is the DOS command's own exit code, not tarn-run's (--report's origin tells them apart)\n",
           set(), set(), dict(status=124, origin="dos", dos_exit_code=124, key="dos-exit-code")),
          ("the time-out", DOSBOX, ["--timeout", "2", "--only-output", "--no-stream", "KEY"], {"KEY.COM": READ_KEY}, 124,
           "", 'tarn-run: stopped after 2 s: the DOS command "KEY" was still running' + STILL_WAITING, set(), set(),
           dict(status=124, origin="machine", dos_exit_code=None, key="time-out")),
          ("an unknown command", DOSBOX, ["--only-output", "NOSUCH"], {}, 127, "Illegal command: NOSUCH.\n",
           UNKNOWN_NAME % "NOSUCH", set(), set(),
           dict(status=127, origin="tarn-run", dos_exit_code=0, key="unknown-command")),
          ("a restart", DOSBOX, ["--only-output", "BOOT"], {"BOOT.COM": REBOOT}, 123, "",
           "tarn-run: the exit code is unknown: the DOS machine restarted or stopped while the command ran\n",
           set(), set(), dict(status=123, origin="machine", dos_exit_code=None, key="exit-code-unknown")),
          ("a usage error found once the options are read", DOSBOX, ["--show-data", "--keys", "x" * 14, "ECHO hi"],
           {}, 2, "", "tarn-run: --keys holds 14 keys, and 2 Enters for the helper's pauses come first; the keyboard"
           " buffer holds 15\n", set(), set(), dict(status=2, origin="tarn-run", dos_exit_code=None, key="usage")),
          ("a command line that cannot be read: no report", DOSBOX, ["--timeout", "x", "ECHO hi"], {}, 2, "",
           "tarn-run: --timeout takes a number of seconds, or 0 or none for no limit, not 'x'\n", set(), set(), None),
          ("real DOS: the DOS command's code", REAL_MODE, ["--only-output", "EXITCODE 9"], {}, 9, "", "", set(),
           set(), dict(status=9, origin="dos", dos_exit_code=9, key="dos-exit-code")),
          ("real DOS: a restart", REAL_MODE, ["--only-output", "RESET"], {"RESET.COM": RESET}, 123, "",
           RESTARTED_ON_REAL_DOS, set(), set(),
           dict(status=123, origin="machine", dos_exit_code=None, key="exit-code-unknown"))]],
    dict(name="--no-stream: the output only at the end", args=["--no-stream", "--only-output",
                                                              "ECHO first\nSLEEP 110\nECHO second"],
         setup={"SLEEP.COM": EXITCODE}, live="first\n", at_end=True, status=0, out="first\nsecond\n", err=""),
    # The command's own variables: DOS gives the command processor a copy
    # of the environment just the size of its variables, and tarn-run's
    # spare variable, cleared by its first line, makes the room. Two
    # 200-byte SETs and a PATH of two folders, a program found in the
    # second; MS-DOS 4.00's shell reads 127 bytes of a line, %A% expanded
    # too, so there four of 100 bytes. A SET that finds no room says so in
    # the output, and E, set last, would be missing.
    *[row for family, kind in ENVIRONMENT_MACHINES for row in [
        dict(name="room for the command's SETs and PATH: %s" % family, machine=kind,
             args=["--machine", "{MACHINE}", "--only-output",
                   "SET A=%s\n" % ("a" * 100) + ("SET B=%A%\nSET C=%A%\nSET D=%A%\n" if "MS-DOS" in family
                                                 else "SET A=%A%%A%\nSET B=%A%\n")
                   + "PATH C:\\ONE;C:\\TWO\nSET E=ok\nECHO %E%\nPRT"],
             setup={"ONE": DIR, "TWO": DIR, "TWO/PRT.COM": printer(0)}, status=0,
             out=first_line_of(family) + "ok\nprinted by PRT\n", err=""),
        # SETENV.COM puts --env's variables into the shell's environment
        # as they are: no shell reads | < > % there.
        dict(name="--env: a value with %% | < > and blanks arrives as it is: %s" % family, machine=kind,
             args=["--machine", "{MACHINE}", "--env", "V=50% |<a> b", "--env", "W=2", "--only-output", "PRINTV"],
             setup={"PRINTV.COM": PRINT_V}, status=0, out=first_line_of(family) + "50% |<a> b", err="")]],
    dict(name="--env over what DOS's environment holds: refused before any machine starts",
         args=["--env", "A=" + "a" * 300, "--env", "B=" + "b" * 100, "ECHO"], status=2, out="",
         err="tarn-run: --env's variables take 406 bytes of DOS's environment (NAME=VALUE and a NUL each);"
             " at most 400 fit\n"),
    *[dict(name="--timeout 0: no limit, and the command ends as ever: %s" % family, machine=kind,
           args=["--machine", "{MACHINE}", "--timeout", "0", "--only-output", "ECHO hi"], status=0, out="hi\n",
           err="")
      for family, kind in ENVIRONMENT_MACHINES[:2]],
]


def pick(wanted, build):
    """The name of the first machine of the kind wanted (a test on its
    capabilities) that can run here, or None."""
    for candidate in machine.catalogue(build):
        if wanted(candidate):
            try:
                return machine.get(candidate.name, build, suite.sandboxed()).name
            except machine.Unavailable:
                continue
    return None


def tool_path(name, value=TOOL):
    """Where the real-DOS files hold the tool that setup names TOOLS/NAME
    (value TOOL), or the file NAME (REAL_DOS_FILE)."""
    return os.path.join(machine.realdos_folder(), *["TOOLS"][:value == TOOL], os.path.basename(name))


def files_under(folder):
    found = set()
    for parent, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(parent, name), folder))
    return found


def snapshot(folder):
    """Each entry under folder, the folder itself as ".": its mode, its
    modification time and, for a file, its bytes."""
    found = {}
    for parent, _, names in os.walk(folder):
        for path in [parent] + [os.path.join(parent, name) for name in names]:
            st = os.lstat(path)
            content = None
            if path != parent:
                with open(path, "rb") as f:
                    content = f.read()
            found[os.path.relpath(path, folder)] = (st.st_mode, st.st_mtime_ns, content)
    return found


def run_row(source, build, row, machine_name=None):
    """The differences between what the row expects and what happened."""
    case = tempfile.mkdtemp(prefix="tarn-run-case-")
    try:
        mount, temp = os.path.join(case, row.get("mount", "c")), os.path.join(case, "tmp")
        os.mkdir(mount)
        os.mkdir(temp)
        for name, value in row.get("setup", {}).items():
            if value == DIR:
                os.mkdir(os.path.join(mount, name))
            elif value == EXITCODE:
                shutil.copy(os.path.join(build, "dos-tools", name), mount)
            elif value in (TOOL, REAL_DOS_FILE):
                shutil.copy(tool_path(name, value), os.path.join(mount, name))
            else:
                with open(os.path.join(mount, name), "wb") as f:
                    f.write(value)
        before = files_under(mount)
        outside = os.path.join(case, "outside")
        if "outside" in row:
            os.mkdir(outside)
            for name, value in row["outside"].items():
                with open(os.path.join(outside, name), "wb") as f:
                    f.write(value)
            outside_before = snapshot(outside)
        request = os.path.join(case, "REQ.TRQ")
        if "request" in row:
            subprocess.run([os.path.join(build, "trq"), "make"] + row["request"] + [request], check=True)
        report = os.path.join(case, "R.JSON")
        args = [request if arg == "{REQ}" else machine_name if arg == "{MACHINE}" else report if arg == "{REPORT}"
                else arg.replace("{OUTSIDE}", outside) for arg in row["args"]]
        # The temporary folder of the run is the row's own, to see it left empty.
        command = [os.path.join(source, "tarn-run"), *suite.no_sandbox(), "--mount", mount] + args
        if row.get("terminal"):
            command = [sys.executable, os.path.join(HERE, "on_terminal.py")] + command
        if row.get("stdout") == "full":
            command = ["sh", "-c", 'exec "$@" >/dev/full', "sh"] + command
        elif row.get("stdout") == "closed":
            command = ["sh", "-c", 'exec "$@" >&-', "sh"] + command
        problems = []
        if "live" in row:
            done = run_live(command, dict(os.environ, TMPDIR=temp), row["live"].encode(), problems,
                            not row.get("at_end"))
        elif "temp_under" in row:
            done, peak = run_watching(command, dict(os.environ, TMPDIR=temp), temp)
            if peak >= row["temp_under"]:
                problems.append("the temporary folder took %d bytes, not under %d" % (peak, row["temp_under"]))
        else:
            done = subprocess.run(command, capture_output=True, env=dict(os.environ, TMPDIR=temp))
        if done.returncode != row["status"]:
            problems.append("status %d, not %d" % (done.returncode, row["status"]))
        out = row["out"] if isinstance(row["out"], bytes) else row["out"].encode()
        if done.stdout != out and not (row.get("prefix") and done.stdout.startswith(out)):
            problems.append("standard output %r, not %r" % (done.stdout, out))
        err = row["err"].replace("{REQ}", request).replace("{MOUNT}", mount).replace("{MACHINE}", machine_name or "")
        err = err.encode()
        if done.stderr != err:
            problems.append("standard error %r, not %r" % (done.stderr, err))
        if os.listdir(temp):
            problems.append("left in the temporary folder: %s" % os.listdir(temp))
        if "report" in row:
            problems += report_problems(report, row["report"])
        new = files_under(mount) - before
        gone = before - files_under(mount)
        if gone != row.get("removes", set()):
            problems.append("gone from the mounted folder: %s" % sorted(gone))
        if new != row.get("leaves", set()):
            problems.append("new in the mounted folder: %s" % sorted(new))
        if "outside" in row:
            after = snapshot(outside)
            changed = sorted(path for path in set(outside_before) | set(after)
                             if outside_before.get(path) != after.get(path))
            if changed:
                problems.append("changed in the folder outside: %s" % changed)
        return problems
    finally:
        shutil.rmtree(case)


def report_problems(path, expected):
    """How the report at path differs from what the row expects of it."""
    if expected is None:
        return ["a report was written: %r" % open(path).read()] if os.path.exists(path) else []
    try:
        with open(path) as file:
            report = json.load(file)
    except (OSError, ValueError) as error:
        return ["no valid report: %s" % error]
    got = dict(status=report["status"], origin=report["origin"], dos_exit_code=report["dos_exit_code"],
               key=report["reason"]["key"])
    if "changed" in expected:
        got["changed"] = report["files"]["changed"]
    problems = [] if got == expected else ["the report holds %r, not %r" % (got, expected)]
    if report["origin"] != "dos" and report["reason"]["line"] is None:
        problems.append("the report gives no line for tarn-run's own status")
    if report["machine"] not in MACHINE_NAMES:
        problems.append("the report names the machine %r" % report["machine"])
    return problems


def taken(folder):
    """The bytes of the files under folder now."""
    total = 0
    for parent, _, names in os.walk(folder):
        for name in names:
            try:
                total += os.lstat(os.path.join(parent, name)).st_size
            except OSError:
                pass
    return total


def run_watching(command, env, folder):
    """Runs command, measuring folder every 20 ms meanwhile: how it ended
    and the most the folder took."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        run = subprocess.Popen(command, stdout=out, stderr=err, env=env)
        peak = 0
        while run.poll() is None:
            peak = max(peak, taken(folder))
            time.sleep(0.02)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(command, run.returncode, out.read(), err.read()), peak


LIVE_GAP = 2.0


def run_live(command, env, early, problems, live=True):
    """Runs command, reading its standard output as it comes: with live,
    what it has shown must be early alone for LIVE_GAP seconds or more
    while it runs (the rest comes later); else never that long."""
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out, err, since, held = b"", b"", None, 0.0
    streams = [run.stdout, run.stderr]
    while streams:
        ready, _, _ = select.select(streams, [], [], 0.2)
        for stream in ready:
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                streams.remove(stream)
            elif stream is run.stdout:
                out += chunk
            else:
                err += chunk
        if out == early and since is None:
            since = time.monotonic()
        elif out != early and since is not None:
            held, since = max(held, time.monotonic() - since), None
    run.wait()
    if live and held < LIVE_GAP:
        problems.append("standard output did not show %r alone for %g s while the run went on" % (early, LIVE_GAP))
    if not live and held >= LIVE_GAP:
        problems.append("standard output showed %r alone for %.1f s: not at the end" % (early, held))
    return subprocess.CompletedProcess(command, run.returncode, out, err)


def keep_then_request(source, build):
    """--keep keeps the request, batch file, output file and log; the kept
    request runs again with --request, its exit-code line and all."""
    case = tempfile.mkdtemp(prefix="tarn-run-case-")
    try:
        tarn_run = [os.path.join(source, "tarn-run"), *suite.no_sandbox(), "--mount", case]
        shutil.copy(os.path.join(build, "dos-tools", EXITCODE), case)
        keep = os.path.join(case, "KEPT")
        first = subprocess.run(tarn_run + ["--keep", keep, "EXITCODE 5"], capture_output=True)
        kept = sorted(os.listdir(keep)) if os.path.isdir(keep) else []
        again = subprocess.run(tarn_run + ["--request", os.path.join(keep, "TARN.TRQ")], capture_output=True)
        problems = []
        if first.returncode != 5 or again.returncode != 5:
            problems.append("statuses %d and %d, not 5 and 5" % (first.returncode, again.returncode))
        if kept != ["TARN.BAT", "TARN.OUT", "TARN.TRQ"]:
            problems.append("kept %s" % kept)
        if again.stdout != first.stdout or first.stdout != ran("EXITCODE 5").encode():
            problems.append("outputs %r and %r" % (first.stdout, again.stdout))
        return problems
    finally:
        shutil.rmtree(case)


def help_text(source, build):
    """--help ends where the help ends, and tells about % and the statuses."""
    done = subprocess.run([os.path.join(source, "tarn-run"), "--help"], capture_output=True, text=True)
    problems = []
    if done.returncode != 0 or done.stderr:
        problems.append("status %d, standard error %r" % (done.returncode, done.stderr))
    if not done.stdout.endswith("reader of standard output went away\n"):
        problems.append("ends with %r" % done.stdout[-80:])
    for text in ["write %% for one %", "122", "123", "124", "125", "126", "127", "128+N", "In DOSBox reading NUL"]:
        if text not in done.stdout:
            problems.append("does not say %r" % text)
    return problems


def live_processes_naming(text):
    """The processes still running (not zombies, which only wait for their
    parent to read their status) whose command line holds text."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ")
            with open("/proc/%s/stat" % pid, "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if text.encode() in cmdline and state != b"Z":
            found.append(cmdline.decode(errors="replace").strip())
    return found


def signals_leave_nothing(source, build):
    """Each signal that ends a process by default, to tarn-run alone, and
    SIGTERM to its whole process group, while DOSBox runs a command that
    never ends: the status is 128 + the signal, nothing is printed but the
    output as it came (the editor's view of the endless loop), no process
    of the run goes on and the temporary folder is left empty."""
    problems = []
    alone = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGABRT, signal.SIGUSR1,
             signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGIO,
             signal.SIGPWR, signal.SIGRTMIN + 2, signal.SIGRTMAX]
    for signum, group in [(signum, False) for signum in alone] + [(signal.SIGTERM, True)]:
        name = {member.value: member.name for member in signal.Signals}.get(signum, "signal %d" % signum)
        what = "%s to %s" % (name, "the group" if group else "tarn-run")
        case = tempfile.mkdtemp(prefix="tarn-run-case-")
        try:
            temp, mount = os.path.join(case, "tmp"), os.path.join(case, "c")
            os.mkdir(temp)
            os.mkdir(mount)
            run = subprocess.Popen([os.path.join(source, "tarn-run"), *suite.no_sandbox(),
                                    "--mount", mount, "--timeout", "60",
                                    ":L\nGOTO L"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=dict(os.environ, TMPDIR=temp), start_new_session=True)
            # The signal comes once DOSBox runs.
            deadline = time.monotonic() + 30
            while not [p for p in live_processes_naming(temp) if "dosbox -conf" in p]:
                if time.monotonic() > deadline or run.poll() is not None:
                    break
                time.sleep(0.1)
            if run.poll() is not None:
                problems.append("%s: tarn-run ended with %d before the signal: %r" % (what, run.returncode,
                                                                                      run.stderr.read()[-300:]))
                continue
            if group:
                os.killpg(run.pid, signum)
            else:
                run.send_signal(signum)
            out, err = run.communicate(timeout=30)
            time.sleep(0.2)
            if run.returncode != 128 + signum:
                problems.append("%s: status %d, not %d" % (what, run.returncode, 128 + signum))
            # What had come of the loop, cut off anywhere.
            loop = b"> cd C:\\\n> :L\nGOTO L\n\n" + b"C:\\>GOTO L\n" * (len(out) // 11 + 1)
            said = ("tarn-run: %s ended tarn-run: what it had started was ended and its temporary files removed\n"
                    % (name if not name.startswith("signal") else "SIGRTMIN+%d" % (signum - signal.SIGRTMIN))).encode()
            if err != said or not loop.startswith(out):
                problems.append("%s: printed %r %r" % (what, out[-200:], err))
            left = live_processes_naming(temp)
            if left:
                problems.append("%s: still running: %s" % (what, left))
            if os.listdir(temp):
                problems.append("%s: left in the temporary folder: %s" % (what, os.listdir(temp)))
        finally:
            shutil.rmtree(case)
    return problems


def killed_leaves_nothing(source, build):
    """SIGKILL to tarn-run alone while DOSBox runs a loop that prints
    nothing (one that prints ends at the output's limit): the machine ends
    with it (it gets SIGTERM as its parent dies), and the next run removes
    the folder that the killed one could not."""
    case = tempfile.mkdtemp(prefix="tarn-run-case-")
    try:
        temp = os.path.join(case, "tmp")
        os.mkdir(temp)
        env = dict(os.environ, TMPDIR=temp)
        run = subprocess.Popen([os.path.join(source, "tarn-run"), *suite.no_sandbox(),
                                "--mount", case, "--timeout", "60", "--only-output", ":L\nGOTO L"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        deadline = time.monotonic() + 30
        while not [p for p in live_processes_naming(temp) if "dosbox -conf" in p]:
            if time.monotonic() > deadline or run.poll() is not None:
                break
            time.sleep(0.1)
        run.kill()
        run.wait()
        time.sleep(1)
        problems = []
        left = live_processes_naming(temp)
        if left:
            problems.append("still running: %s" % left)
        if not os.listdir(temp):
            problems.append("the killed run left no folder, so nothing shows the next run removes it")
        again = subprocess.run([os.path.join(source, "tarn-run"), *suite.no_sandbox(),
                                "--mount", case, "--only-output", "ECHO hi"],
                               capture_output=True, env=env)
        if again.stdout != b"hi\n" or os.listdir(temp):
            problems.append("the next run: %r, and the temporary folder holds %s" % (again.stdout, os.listdir(temp)))
        return problems
    finally:
        shutil.rmtree(case)


def broken_pipe_is_quiet(source, build):
    """A reader that goes away after a little of a long output: status 141
    (128 + SIGPIPE) and nothing on standard error."""
    case = tempfile.mkdtemp(prefix="tarn-run-case-")
    try:
        with open(os.path.join(case, "BIG.TXT"), "wb") as f:
            f.write(b"".join(b"line %d\r\n" % i for i in range(20000)))
        run = subprocess.Popen([os.path.join(source, "tarn-run"), *suite.no_sandbox(),
                                "--mount", case, "--only-output", "TYPE BIG.TXT"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        run.stdout.read(10)
        run.stdout.close()
        err = run.stderr.read()
        run.wait()
        problems = []
        if run.returncode != 141 or err:
            problems.append("status %d, standard error %r" % (run.returncode, err))
        return problems
    finally:
        shutil.rmtree(case)


def through_a_symlink_on_path(source, build):
    """tarn-run found on PATH through a symlink in another folder."""
    case = tempfile.mkdtemp(prefix="tarn-run-case-")
    try:
        found, mount = os.path.join(case, "bin"), os.path.join(case, "c")
        os.mkdir(found)
        os.mkdir(mount)
        os.symlink(os.path.join(source, "tarn-run"), os.path.join(found, "tarn-run"))
        done = subprocess.run(["tarn-run", *suite.no_sandbox(),
                               "--mount", mount, "--only-output", "ECHO hi"], capture_output=True,
                              env=dict(os.environ, PATH=found + os.pathsep + os.environ["PATH"]))
        if (done.returncode, done.stdout, done.stderr) != (0, b"hi\n", b""):
            return ["status %d, %r, %r" % (done.returncode, done.stdout, done.stderr)]
        return []
    finally:
        shutil.rmtree(case)


def builds_each_run(source, build):
    """In a fresh copy of the tree two first runs at once both work (the
    build runs under a lock, and says its steps as they begin), and a
    change to the helper's source shows in
    the next run; a source that does not compile stops tarn-run with the
    compiler's words."""
    case = tempfile.mkdtemp(prefix="tarn-run-case-")
    try:
        tree = os.path.join(case, "tree")
        shutil.copytree(source, tree, symlinks=True,
                        ignore=lambda folder, names: [n for n in names if n.startswith("build") or n == ".git"]
                        if folder == source else [])
        tarn_run = [os.path.join(tree, "tarn-run"), *suite.no_sandbox(), "--mount", case]
        os.environ.pop("TARN_RUN_BUILD")  # the copy's own build
        problems = []
        runs = [subprocess.Popen(tarn_run + ["--only-output", "ECHO %d" % n], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE) for n in (1, 2)]
        errs = []
        for n, run in enumerate(runs, 1):
            out, err = run.communicate()
            errs.append(err)
            if run.returncode != 0 or out != b"%d\n" % n:
                problems.append("first run %d: status %d, %r, %r" % (n, run.returncode, out, err[-500:]))
        if not any(b"tarn-run: build: compiling the helper" in err for err in errs):
            problems.append("no first run said that it compiles: %r" % errs)
        driver = os.path.join(tree, "src", "run", "run_command.cpp")
        with open(driver) as f:
            text = f.read()
        changed = text.replace("Output will be captured on completion", "Output will be captured at the end")
        if changed == text:
            return problems + ["the banner's text is not in %s" % driver]
        with open(driver, "w") as f:
            f.write(changed)
        done = subprocess.run(tarn_run + ["--screen", "ECHO hi"], capture_output=True)
        if b"Output will be captured at the end\n" not in done.stdout:
            problems.append("the changed helper did not run: %r" % done.stdout)
        with open(driver, "w") as f:
            f.write(changed + "\nthis is not C++\n")
        done = subprocess.run(tarn_run + ["ECHO hi"], capture_output=True)
        if done.returncode != 125 or b"tarn-run: the build failed" not in done.stderr \
                or b"run_command.cpp" not in done.stderr or done.stdout:
            problems.append("a failed build: status %d, %r" % (done.returncode, done.stderr[-500:]))
        return problems
    finally:
        os.environ["TARN_RUN_BUILD"] = build
        shutil.rmtree(case)


def machine_failure_shows_its_words(source, build):
    """A DOSBox that fails (here a stand-in on PATH that prints a line and
    ends with 3): status 125, and its own words on standard error.  The
    sandbox sees only the system's programs, not the stand-in: this runs
    without it."""
    case = tempfile.mkdtemp(prefix="tarn-run-case-")
    try:
        fake = os.path.join(case, "dosbox")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\necho 'stand-in DOSBox: no display'\nexit 3\n")
        os.chmod(fake, 0o755)
        done = subprocess.run([os.path.join(source, "tarn-run"), "--no-sandbox",
                               "--mount", case, "ECHO hi"], capture_output=True,
                              env=dict(os.environ, PATH=case + os.pathsep + os.environ["PATH"]))
        if done.returncode != 125 or done.stdout or not done.stderr.startswith(b"tarn-run: the DOS machine %s failed" % MACHINE_NAMES[0].encode()) \
                or not done.stderr.endswith(b"\nstand-in DOSBox: no display\n"):
            return ["status %d, %r, %r" % (done.returncode, done.stdout, done.stderr)]
        return []
    finally:
        shutil.rmtree(case)


def sandbox_refusal_says_all(source, build):
    """Where no sandbox can be made (here a bwrap that fails): status 125
    before anything runs, and one line that says what --no-sandbox lets
    DOS reach, each way that the sandbox suite shows the box keeping out."""
    case = tempfile.mkdtemp(prefix="tarn-run-case-")
    try:
        done = subprocess.run([os.path.join(source, "tarn-run"), "--mount", case, "ECHO never"], capture_output=True,
                              env=dict(os.environ, TARN_BWRAP="false"))
        said = done.stderr.decode(errors="replace")
        problems = []
        if done.returncode != 125 or done.stdout or said.count("\n") != 1 \
                or not said.startswith("tarn-run: no sandbox for the DOS machine can be made here (false ended"):
            problems.append("status %d, %r, %r" % (done.returncode, done.stdout, said))
        for reach in ["--no-sandbox", "the network", "TCP", "IPX", "host file", "KEYB", "directserial",
                      "a link in the folder", "a fault in the emulator", "processes", "terminal"]:
            if reach not in said:
                problems.append("the line does not say %r: %r" % (reach, said))
        if os.listdir(case):
            problems.append("left in the folder: %s" % os.listdir(case))
        return problems
    finally:
        shutil.rmtree(case)


def main():
    if len(sys.argv) != 3:
        print("usage: tarn_run_cases.py SOURCE_DIR BUILD_DIR", file=sys.stderr)
        return 2
    source, build = (os.path.abspath(arg) for arg in sys.argv[1:])
    # tarn-run runs the build this suite was given, wherever it is.
    os.environ["TARN_RUN_BUILD"] = build
    if not shutil.which("dosbox"):
        print("dosbox is not installed (apt-get install -y dosbox): skipped")
        return 77
    checks = [(row["name"], row.get("machine"), lambda name, row=row: run_row(source, build, row, name))
              for row in ROWS]
    rows_setup = {row["name"]: row.get("setup", {}) for row in ROWS}
    checks += [(name, None, lambda _, check=check: check(source, build)) for name, check in [
        ("--keep, then --request of what it kept", keep_then_request),
        ("--help", help_text),
        ("signals end the run and leave nothing", signals_leave_nothing),
        ("SIGKILL: the machine ends too, and the next run cleans up", killed_leaves_nothing),
        ("a broken pipe ends quietly", broken_pipe_is_quiet),
        ("a DOSBox that fails shows its words", machine_failure_shows_its_words),
        ("where no sandbox can be made, one line says what --no-sandbox lets DOS reach", sandbox_refusal_says_all),
        ("through a symlink on PATH", through_a_symlink_on_path),
        ("the build runs each time, under a lock", builds_each_run)]]
    only = os.environ.get("TARN_RUN_CASES")  # a part of a name: run only those checks
    results = []
    for title, wanted, check in checks:
        if only and only not in title:
            continue
        name = pick(wanted, build) if wanted else None
        if wanted and name is None:
            print("SKIP %s: no machine of its kind can run here" % title)
            continue
        missing = [tool_path(path, value) for path, value in rows_setup.get(title, {}).items()
                   if value in (TOOL, REAL_DOS_FILE) and not os.path.isfile(tool_path(path, value))]
        if missing:
            print("SKIP %s: %s missing (scripts/realdos-files takes the toolchains from the packages)"
                  % (title, ", ".join(missing)))
            continue
        results.append((title, check(name)))
    return suite.report(results, tempfile.mkdtemp(prefix="tarn-run-cases-"), keep=False)


if __name__ == "__main__":
    sys.exit(main())
