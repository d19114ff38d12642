#!/usr/bin/env python3
"""The helper's conformance suite: TARNDOS.COM on a DOS machine, observed
as a user would see it.

    run_suite.py BUILD_DIR [--machine NAME] [--keep]

One table of rows (ROWS below).  Each row has its own folder C:\\Rnn with a
TRQ file made by `trq make`, the helper's arguments, keys typed ahead, and
what must hold afterwards.  Every row runs in one boot of the machine
(tools/tarn-run/machine.py --list names them; the default is DOSBox):

    C: / CD \\Rnn            the starting directory (some rows then move on
                            to another drive)
    CLS50 [50]              a clean screen, 50 lines where a row needs them
    SET ...                 RCODE for RECORD, PATH for the search
    KEYS ...                keys waiting: a spare line or two, so a wait too
                            many shows as a missing key rather than a hang
    TARNDOS.COM ARGS        (or LEAVEMEM BYTES TARNDOS.COM ARGS, which
                            leaves it a memory block of about BYTES)
    @RC                     exit status
    SCRDUMP / KEYLEFT       the screen text, the keys no pause took
    RECORD                  the drive and folder the helper left current
    SET ... = / C: / CD \\   reset

and at the end CPUMODE, which must report the processor mode the machine
stands for (V86 under JEMM386, REAL otherwise).

The host then compares: the screen line by line, keys left, exit status,
current directory, the exact set of files in the row's folder (nothing
missing, nothing extra) and their bytes, the TRQ file unchanged.

Stand-ins: RECORD (tests/dos/tools) as the command processor reports its
command tail, current directory, standard input, a write through handle 2
and the batch file it was given; {SHELL} is the machine's own command
processor.  Drive A: is a 1.44 MB FAT floppy with one sector per cluster
(a root directory of 16 entries, all used; one free cluster), D: an empty
folder.  Rows that need another disk in A: (none, or a write-protected
one) have it put in just before them.

A row names the machines that can show it (on=); the others leave it out.
What DOSBox 0.74 cannot show:
  - A read-only output or batch file: DOSBox ignores the read-only
    attribute on FAT images, and a mounted host folder denies nothing to
    root.
  - A command tail over 125 characters (Error 7) from a real batch file
    path: DOSBox refuses paths over 80 characters when the batch file is
    created, before the tail is built.  Its 80-character path runs.
  - A drive without a disk, and a write-protected disk: DOSBox has neither.
  - NUL as the end of input: DOSBox's NUL returns zero bytes, which end a
    pause as well, so there the final-pause rows pass without it.
  - Creating a file in a full root directory is reported by DOSBox as error
    2 where the FreeDOS kernel says 4 (24 in the message) and MS-DOS 5 (13):
    {ROOTFULL} is each machine's number; {FULLBATCH} and {BATCHEND} (at
    MACHINE_TEXT) are the other things a row lets differ.
What no machine here shows:
  - "Insufficient memory to read TRQ data" and "Unable to read TRQ file
    data": the helper's 1,649-byte block always fits, and a file whose
    length is right cannot fail a read on these drives.
  - A TRQ file name with a blank: DOS neither creates nor opens one; the
    quoted-argument rows use such a path that fails to open (showing it
    came through as one argument) and a quoted path without a blank that
    runs.
  - A write that stores nothing on a full disk: DOSBox gives a new file a
    cluster even then, so the disk-full row writes more than one cluster.

Needs mkfs.fat (dosfstools) and mcopy/mmd (mtools), and the machine's own
programs (machine.py); scripts/setup installs them.  Exit status 77
(skipped) when the machine cannot run here, with one line saying what is
missing; 1 when a row fails or the boot does not end.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import dosmachine as machines
import suite
from dosmachine import trq_file
from dosmachine.files import read
from exe_image import exe
from tarnrun.helper_version import banner_version

TOOLS = ["CLS50", "SCRDUMP", "KEYS", "KEYLEFT", "RECORD", "ERRWRITE", "CPUMODE", "LEAVEMEM"]


def REAL_DOS(machine):
    """A row for a machine with a real DOS kernel (not an emulated one)."""
    return machine.real_kernel

# ---------------------------------------------------------------- helpers --

def crlf(text):
    """Text as the helper writes it to a file: LF -> CR LF, as bytes."""
    return text.replace("\n", "\r\n").encode("latin-1")


class Tool:
    """A file in a row folder that is a copy of a DOS test tool, or with
    exe set (exe_image.exe's options), that tool made an .EXE."""

    def __init__(self, name, **exe):
        self.name, self.exe = name, exe


class Starts:
    """A file that starts with these bytes and contains each of the others,
    for output of DOSBox's own command processor."""

    def __init__(self, head, *parts):
        self.head, self.parts = head, parts


VERSION = "TARN DOS Command Manager %s for Windows 3.1x" % banner_version()
PROMPT = "Press ENTER to continue"


def banner(directory, command):
    return [VERSION, "", "This window is running a DOS command for the TARN editor",
            "Output will be captured on completion", "", "> cd " + directory,
            *("> " + command).split("\n"), ""]


def pause(echo=None):
    """The pause on the screen; echo is the line typed into it, None when it
    read no line from the keyboard."""
    return ["", PROMPT] + ([] if echo is None else [echo])


def listing(fmt, stype, ui, mode, directory, processor, command, trq, output, batch):
    return ["TRQ File Data:", "",
            "     Data Format            : %d" % fmt,
            "     System Type            : %d" % stype,
            "     System UI              : %d" % ui,
            "     Operating Mode         : %d" % mode,
            "     Target Directory       : " + directory,
            "     Command Processor      : " + processor,
            "     Command String         : " + command,
            "     TRQ File               : " + trq,
            "     Output File            : " + output,
            "     Batch File             : " + batch]


def echo(directory, command):
    """The two echo lines at the top of the output file."""
    return crlf("> cd %s\n> %s\n\n" % (directory, command))


def record(tail, directory, batch):
    """What RECORD writes when started by the helper: handle 0 on NUL, handle
    2 in the output file, the batch file's bytes at the end."""
    return crlf("TAIL:[%s]\nDIR:%s\nSTDIN:NUL\nSTDERR:to-stderr\n" % (tail, directory)) + b"BATCH:" + batch


def reject(message):
    """A rejection by the driver or the loader: the message, one pause that
    takes the first line typed, status 1, no output or batch file."""
    return dict(screen=[message] + pause("1"), left="2~", rc=1, files={})


# The request every row starts from; {R} is the row's folder name.
REQUEST = dict(command="ECHO hello", dir="C:\\{R}\\", processor="C:\\RECORD.COM",
               trq_file="C:\\{R}\\REQ.TRQ", batch="C:\\{R}\\T.BAT", output="C:\\{R}\\OUT.TXT")
TRQ = "C:\\{R}\\REQ.TRQ"
RUN_SCREEN = banner("C:\\{R}\\", "ECHO hello")
RUN_ECHO = echo("C:\\{R}\\", "ECHO hello")
BATCH = b"ECHO hello\r\n"
OPEN_ERROR = "System Error : Unable to open TRQ file '%s' : Error %d"
WRONG_SIZE = "System Error : TRQ file 'C:\\{R}\\REQ.TRQ' is the wrong size"
BAD_SIGNATURE = "System Error : TRQ file 'C:\\{R}\\REQ.TRQ' has an invalid signature"
NO_HEADER = "System Error : Unable to read TRQ file 'C:\\{R}\\REQ.TRQ' header"
UNTERMINATED = "System Error : TRQ file 'C:\\{R}\\REQ.TRQ' has an unterminated text field"
BAD_CALL = "System Error : Helper module invoked incorrectly"
FINAL_PROMPT = crlf("\n%s\n" % PROMPT)

# The 80-character batch file path: C:\Rnn, seven folders, a 10-character name.
LONG_SUB = "\\".join(["DDDDDDDD"] * 7)
LONG_BATCH = "C:\\{R}\\" + LONG_SUB + "\\TTTTTT.BAT"
assert len(LONG_BATCH.format(R="R00")) == 80

# A batch line longer than a cluster: 255 LFs double in text mode (513 bytes).
FULL_COMMAND = "X" + "\n" * 255
FULL_LINE = crlf(FULL_COMMAND + "\n")

# An .EXE whose header asks for at least 0A000h paragraphs (640 KB) more
# than its image: more memory than DOS has, so starting it fails with error
# 8.  (With 0FFFFh the FreeDOS kernel's 16-bit sum of image and minimum
# wraps round to a few paragraphs, and it runs the program.)
HUNGRY_EXE = struct.pack("<2s12H", b"MZ", 0, 1, 0, 2, 0xA000, 0xFFFF, 0, 0x100, 0, 0, 0, 0x1C).ljust(512, b"\0")

# Batch file paths of 121 and 122 characters: C:\Rnn, twelve folders and
# a name; " /c " makes command tails of 125 and 126.
DEEP_SUB = "\\".join(["DDDDDDDD"] * 12)
DEEP_125 = "C:\\{R}\\" + DEEP_SUB + "\\TT.BAT"
DEEP_126 = "C:\\{R}\\" + DEEP_SUB + "\\TTT.BAT"
assert (len(DEEP_125.format(R="R00")), len(DEEP_126.format(R="R00"))) == (121, 122)

# What differs between the machines, put in for {NAME} in the rows besides
# {SHELL}, the machine's command processor:
#   ROOTFULL   the error number of a create in a full root directory
#              (DOSBox: DOS error 2, errno 2; the FreeDOS kernel: DOS error
#              4, too many open files, errno 24; MS-DOS: 5, errno 13);
#   FULLBATCH  the batch file a full disk leaves: the helper writes it 127
#              or 128 bytes at a time; DOSBox and FreeDOS store what fits of
#              the piece that does not fit, up to the end of the cluster,
#              MS-DOS stores none of it;
#   BATCHSTART what the machine's command processor writes before the
#              first line of a batch file with /C: SvarCOM's, a blank line;
#   BATCHEND   what the machine's command processor echoes after the last
#              line of a batch file run with ECHO ON: MS-DOS's, a blank line
#              and its prompt, as before every line that has no "@".
#   PROTECTED  the error number of a create on a write-protected disk that
#              the critical-error handler fails: 13 on the others;
#              the Enhanced DR-DOS kernel answers 83 ("fail on INT 24h"),
#              which the error table does not know (-1);
#   NODISK     the same for a drive without a disk: 2 on the others, and
#              -1 (83) on the Enhanced DR-DOS kernel.  It also answers a
#              create in a full root directory with 82 ("cannot make
#              directory entry"), and like MS-DOS stores nothing of a
#              write that does not fit whole.
FULL_PIECES = 127 + 3 * 128
OTHERS = dict(FULLBATCH=FULL_LINE[:512].decode("latin-1"), BATCHEND="", PROTECTED="13", NODISK="2")
MSDOS = dict(ROOTFULL="13", FULLBATCH=FULL_LINE[:FULL_PIECES].decode("latin-1"), BATCHEND="\r\nC>\r\n",
             PROTECTED="13", NODISK="2")
# By the machine's DOS (its family).
MACHINE_TEXT = {
    "DOSBox": dict(OTHERS, ROOTFULL="2"),
    "FreeDOS": dict(OTHERS, ROOTFULL="24"),
    "MS-DOS 4.00": MSDOS,
    "Enhanced DR-DOS": dict(OTHERS, ROOTFULL="-1", PROTECTED="-1", NODISK="-1", FULLBATCH=MSDOS["FULLBATCH"]),
}
# SvarDOS boots the Enhanced DR-DOS kernel: the same numbers.
MACHINE_TEXT["SvarDOS"] = MACHINE_TEXT["Enhanced DR-DOS"]

# ------------------------------------------------------------------ table --
# Row keys.  The set-up: name; req, the fields over REQUEST of the TRQ file
# C:\{R}\REQ.TRQ (default {}: the request as it stands); args, the helper's
# command tail (default that file's path); typed, the keys waiting (default
# "1~2~"); lines (25 or 50); start, the drive and folder it starts in
# (default C:\{R}); env, variables set for the row; dirs and setup, folders
# and files put in the row folder first; leave, the bytes LEAVEMEM leaves
# for the helper (default: the helper starts as usual).  The expectations:
#   screen  the whole screen, line by line (trailing blanks do not count)
#   left    keys no pause took (default: all typed)
#   rc      exit status
#   cwd     drive and folder current afterwards (default C:\{R})
#   on      the machines that can show the row (default: all)
#   disk_a  the disk in A: for the row: "none", "write-protected" (an empty
#           one), or by default the full floppy
#   read_only  set-up files that get the read-only attribute
#   fault   a helper fault known to fail the row, reported but not counted
#           (the row keeps the right expectations)
#   files   every file the helper leaves in the row folder besides the TRQ
#           file and the set-up ones (those must stay as they were): bytes,
#           or Starts; "A:" paths are on the floppy, None there: must not
#           exist

ROWS = [
    # --- Arguments: exactly one, split at blanks and tabs, quotes group. --
    dict(name="no argument", args="", **reject(BAD_CALL)),
    dict(name="two arguments", args=TRQ + " X", **reject(BAD_CALL)),
    dict(name="two arguments split at a tab", args=TRQ + "\tX", **reject(BAD_CALL)),
    dict(name="unquoted blank in the path", args="C:\\{R}\\A B.TRQ", **reject(BAD_CALL)),
    dict(name="quoted path with a blank is one argument", args='"C:\\{R}\\A B.TRQ"',
         **reject(OPEN_ERROR % ("C:\\{R}\\A B.TRQ", 2))),
    dict(name="quoted path runs", args='"' + TRQ + '"', req={},
         screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + record(" /c C:\\{R}\\T.BAT", "C:\\{R}", BATCH), "T.BAT": BATCH}),

    # --- Its memory block: the helper needs about 14 KB from its PSP to
    # the top of its stack (its image, data, heap and stack).  LEAVEMEM's
    # block is less the copy of the environment, under 200 bytes here.
    dict(name="a 12 KB block: one line, status 1, nothing written", leave=12288,
         screen=["Not enough memory for TARNDOS"], rc=1, files={}),
    dict(name="a 16 KB block runs", leave=16384, screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + record(" /c C:\\{R}\\T.BAT", "C:\\{R}", BATCH), "T.BAT": BATCH}),

    # --- Loader rejections. ------------------------------------------------
    dict(name="TRQ file missing, path kept as typed", args="c:\\{r}\\none.trq",
         **reject(OPEN_ERROR % ("c:\\{r}\\none.trq", 2))),
    dict(name="TRQ path names a folder", args="C:\\{R}\\SUB", dirs=["SUB"],
         **reject(OPEN_ERROR % ("C:\\{R}\\SUB", 13))),
    dict(name="empty TRQ file", req=dict(size=0), **reject(NO_HEADER)),
    dict(name="76-byte TRQ file", req=dict(size=76), **reject(NO_HEADER)),
    dict(name="header only, 77 bytes", req=dict(size=77), **reject(WRONG_SIZE)),
    dict(name="first signature byte wrong", req=dict(set="0=0x74"), **reject(BAD_SIGNATURE)),
    dict(name="last signature byte wrong", req=dict(set="7=0xB2"), **reject(BAD_SIGNATURE)),
    dict(name="1,648 bytes", req=dict(size=1648), **reject(WRONG_SIZE)),
    dict(name="1,650 bytes", req=dict(size=1650), **reject(WRONG_SIZE)),
    dict(name="DataLength 1573", req=dict(data_length=1573), **reject(WRONG_SIZE)),
    dict(name="DataLength 1572 + 65536", req=dict(data_length=1572 + 65536), **reject(WRONG_SIZE)),
    dict(name="CommandString unterminated", req=dict(fill="command"), **reject(UNTERMINATED)),
    dict(name="OutputFile unterminated", req=dict(fill="output"), **reject(UNTERMINATED)),
    dict(name="TrqFile filled to its last byte is accepted", req=dict(max="trq-file"),
         screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + record(" /c C:\\{R}\\T.BAT", "C:\\{R}", BATCH), "T.BAT": BATCH}),

    # --- Runs through RECORD: handles, tail, directory, status. ------------
    dict(name="run: tail, NUL input, stderr, status 7, files truncated", req={},
         env=dict(RCODE="7"),
         files={"OUT.TXT": RUN_ECHO + record(" /c C:\\{R}\\T.BAT", "C:\\{R}", BATCH), "T.BAT": BATCH},
         setup={"OUT.TXT": b"old output " * 40, "T.BAT": b"REM old batch\r\n" * 20},
         screen=RUN_SCREEN, rc=7),
    # The command processor takes the helper's place whether it is a .COM
    # or an .EXE; a Windows program makes the helper stay in memory while
    # it runs (AX=4B00h); either way it inherits the same.
    dict(name=".EXE command processor in the helper's place", req=dict(processor="C:\\{R}\\RECORD.EXE"),
         env=dict(RCODE="5"), setup={"RECORD.EXE": Tool("RECORD", min_alloc=0, max_alloc=0xFFFF)},
         files={"OUT.TXT": RUN_ECHO + record(" /c C:\\{R}\\T.BAT", "C:\\{R}", BATCH), "T.BAT": BATCH},
         screen=RUN_SCREEN, rc=5),
    dict(name="Windows program as command processor: the helper stays", req=dict(processor="C:\\{R}\\RECORD.EXE"),
         env=dict(RCODE="6"), setup={"RECORD.EXE": Tool("RECORD", min_alloc=0, max_alloc=0xFFFF, windows=True)},
         files={"OUT.TXT": RUN_ECHO + record(" /c C:\\{R}\\T.BAT", "C:\\{R}", BATCH), "T.BAT": BATCH},
         screen=RUN_SCREEN, rc=6),
    dict(name="relative output and batch, processor without extension",
         req=dict(dir="C:\\{R}\\SUB", output="OUT.TXT", batch="T.BAT", processor="RECORD"),
         dirs=["SUB"], setup={"SUB\\RECORD.COM": Tool("RECORD")},
         screen=banner("C:\\{R}\\SUB", "ECHO hello"), rc=0, cwd="C:\\{R}\\SUB",
         files={"OUT.TXT": echo("C:\\{R}\\SUB", "ECHO hello") + record(" /c T.BAT", "C:\\{R}\\SUB", BATCH),
                "SUB\\T.BAT": BATCH}),
    dict(name="target without drive, trailing backslash",
         req=dict(dir="\\{R}\\SUB\\", batch="T.BAT"), dirs=["SUB"],
         screen=banner("\\{R}\\SUB\\", "ECHO hello"), rc=0, cwd="C:\\{R}\\SUB",
         files={"OUT.TXT": echo("\\{R}\\SUB\\", "ECHO hello") + record(" /c T.BAT", "C:\\{R}\\SUB", BATCH),
                "SUB\\T.BAT": BATCH}),
    dict(name="LF inside CommandString makes two batch lines", req=dict(command="ECHO one\nECHO two"),
         screen=banner("C:\\{R}\\", "ECHO one\nECHO two"), rc=0,
         files={"OUT.TXT": echo("C:\\{R}\\", "ECHO one\nECHO two")
                + record(" /c C:\\{R}\\T.BAT", "C:\\{R}", b"ECHO one\r\nECHO two\r\n"),
                "T.BAT": b"ECHO one\r\nECHO two\r\n"}),
    dict(name="empty CommandString", req=dict(command=""),
         screen=banner("C:\\{R}\\", ""), rc=0,
         files={"OUT.TXT": echo("C:\\{R}\\", "") + record(" /c C:\\{R}\\T.BAT", "C:\\{R}", b"\r\n"),
                "T.BAT": b"\r\n"}),
    dict(name="empty TargetDirectory stays put", req=dict(dir="", batch="T.BAT"),
         screen=banner("", "ECHO hello"), rc=0,
         files={"OUT.TXT": echo("", "ECHO hello") + record(" /c T.BAT", "C:\\{R}", BATCH), "T.BAT": BATCH}),
    dict(name="root C:\\ keeps its backslash", req=dict(dir="C:\\"),
         screen=banner("C:\\", "ECHO hello"), rc=0, cwd="C:\\",
         files={"OUT.TXT": echo("C:\\", "ECHO hello") + record(" /c C:\\{R}\\T.BAT", "C:\\", BATCH),
                "T.BAT": BATCH}),
    dict(name="lower-case drive, started on D:", start="D:\\",
         req=dict(dir="c:\\{r}\\sub", batch="T.BAT"), dirs=["SUB"],
         screen=banner("c:\\{r}\\sub", "ECHO hello"), rc=0, cwd="C:\\{R}\\SUB",
         files={"OUT.TXT": echo("c:\\{r}\\sub", "ECHO hello") + record(" /c T.BAT", "C:\\{R}\\SUB", BATCH),
                "SUB\\T.BAT": BATCH}),
    dict(name="\"C:\" alone selects C: and its current folder", start="D:\\",
         req=dict(dir="C:", batch="T.BAT"),
         screen=banner("C:", "ECHO hello"), rc=0,
         files={"OUT.TXT": echo("C:", "ECHO hello") + record(" /c T.BAT", "C:\\{R}", BATCH), "T.BAT": BATCH}),
    dict(name="80-character batch path", req=dict(batch=LONG_BATCH), dirs=[LONG_SUB],
         screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + record(" /c " + LONG_BATCH, "C:\\{R}", BATCH),
                LONG_SUB + "\\TTTTTT.BAT": BATCH}),
    dict(name="bare processor name found on PATH", req=dict(processor="RECORD"),
         env=dict(PATH="C:\\{R}\\BIN"), dirs=["BIN"], setup={"BIN\\RECORD.COM": Tool("RECORD")},
         screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + record(" /c C:\\{R}\\T.BAT", "C:\\{R}", BATCH), "T.BAT": BATCH}),
    dict(name="batch file as processor runs through COMSPEC", req=dict(processor="PROC.BAT"),
         setup={"PROC.BAT": b"@C:\\RECORD.COM %1 %2\r\n"},
         screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + b"{BATCHSTART}" + record(" /c C:\\{R}\\T.BAT", "C:\\{R}", BATCH)
                + b"{BATCHEND}",
                "T.BAT": BATCH}),

    # --- The machine's own command processor and real commands: the helper's
    # echo lines exactly, then what the command printed (MS-DOS's also
    # echoes a blank line and the prompt before each batch line).
    dict(name="real request: ECHO hello through COMMAND.COM",
         req=dict(processor="{SHELL}", batch="C:\\{R}\\TARN.BAT", output="C:\\{R}\\TARN.OUT"),
         screen=RUN_SCREEN, rc=0,
         files={"TARN.OUT": Starts(RUN_ECHO, b"hello\r\n"), "TARN.BAT": BATCH}),
    dict(name="TYPE through COMMAND.COM", req=dict(processor="{SHELL}", command="TYPE DATA.TXT"),
         setup={"DATA.TXT": b"line one\r\nline two\r\n"},
         screen=banner("C:\\{R}\\", "TYPE DATA.TXT"), rc=0,
         files={"OUT.TXT": Starts(echo("C:\\{R}\\", "TYPE DATA.TXT"), b"line one\r\nline two\r\n"),
                "T.BAT": b"TYPE DATA.TXT\r\n"}),
    dict(name="DIR through COMMAND.COM", req=dict(processor="{SHELL}", command="DIR"),
         setup={"DATA.TXT": b"x"},
         screen=banner("C:\\{R}\\", "DIR"), rc=0,
         files={"OUT.TXT": Starts(echo("C:\\{R}\\", "DIR"), b"DATA     TXT", b"T        BAT"),
                "T.BAT": b"DIR\r\n"}),
    dict(name="ERRWRITE: stdout and stderr in order", req=dict(processor="{SHELL}",
                                                               command="C:\\ERRWRITE"),
         screen=banner("C:\\{R}\\", "C:\\ERRWRITE"), rc=0,
         files={"OUT.TXT": Starts(echo("C:\\{R}\\", "C:\\ERRWRITE"), b"out-1\r\nerr-2\r\nout-3\r\n"),
                "T.BAT": b"C:\\ERRWRITE\r\n"}),

    # --- ShowData: the listing, its pause and the final one. ---------------
    # A command processor that starts takes the helper's place: its status
    # is the helper's and there is no final pause.  After a reported failure
    # the final pause reads NUL, or the console when the output file could
    # not be opened; the rest of a line typed into the first pause is taken
    # first.  On real DOS NUL is at its end at once; DOSBox's gives a zero
    # byte, which ends the pause as well.
    dict(name="ShowData 1: listing, unsigned format, signed 16/32-bit, empty field", lines=50,
         req=dict(show_data=1, format=200, system_type=-1, system_ui=7, operating_mode=100000, command=""),
         typed="~1~2~", left="1~2~",
         screen=listing(200, -1, 7, 100000, "C:\\{R}\\", "C:\\RECORD.COM", "", TRQ, "C:\\{R}\\OUT.TXT",
                        "C:\\{R}\\T.BAT") + pause("") + banner("C:\\{R}\\", ""),
         rc=0,
         files={"OUT.TXT": echo("C:\\{R}\\", "") + record(" /c C:\\{R}\\T.BAT", "C:\\{R}", b"\r\n"),
                "T.BAT": b"\r\n"}),
    dict(name="ShowData 256, a line typed ahead, RCODE 3", lines=50,
         req=dict(show_data=256, format=255, system_type=-32768, system_ui=32767, operating_mode=-100000),
         env=dict(RCODE="3"), typed="x~1~2~", left="1~2~",
         screen=listing(255, -32768, 32767, -100000, "C:\\{R}\\", "C:\\RECORD.COM", "ECHO hello", TRQ,
                        "C:\\{R}\\OUT.TXT", "C:\\{R}\\T.BAT") + pause("x") + RUN_SCREEN,
         rc=3,
         files={"OUT.TXT": RUN_ECHO + record(" /c C:\\{R}\\T.BAT", "C:\\{R}", BATCH),
                "T.BAT": BATCH}),
    dict(name="ShowData 0xFFFF, processor missing: prompt into the file, no second wait", lines=50,
         req=dict(show_data=0xFFFF, system_type=0xFFFF, operating_mode=-2147483648,
                  processor="C:\\{R}\\NOPE.COM"),
         typed="~1~2~", left="1~2~",
         screen=listing(1, -1, 0, -2147483648, "C:\\{R}\\", "C:\\{R}\\NOPE.COM", "ECHO hello", TRQ,
                        "C:\\{R}\\OUT.TXT", "C:\\{R}\\T.BAT") + pause("") + RUN_SCREEN,
         rc=0,
         files={"OUT.TXT": RUN_ECHO
                + crlf("System Error : Unable to run command processor C:\\{R}\\NOPE.COM : Error 2\n")
                + FINAL_PROMPT, "T.BAT": BATCH}),
    dict(name="ShowData, output file unopenable: final wait on the console", lines=50,
         req=dict(show_data=1, output="C:\\{R}\\NOPE\\OUT.TXT"), typed="~1~2~", left="2~",
         screen=listing(1, 0, 0, 0, "C:\\{R}\\", "C:\\RECORD.COM", "ECHO hello", TRQ,
                        "C:\\{R}\\NOPE\\OUT.TXT", "C:\\{R}\\T.BAT") + pause("") + RUN_SCREEN
         + ["System Error : Unable to open output file C:\\{R}\\NOPE\\OUT.TXT : Error 2", "1"],
         rc=0, files={}),
    dict(name="ShowData, output file unopenable, line typed ahead: no final wait", lines=50,
         req=dict(show_data=1, output="C:\\{R}\\NOPE\\OUT.TXT"), typed="x~1~2~", left="1~2~",
         screen=listing(1, 0, 0, 0, "C:\\{R}\\", "C:\\RECORD.COM", "ECHO hello", TRQ,
                        "C:\\{R}\\NOPE\\OUT.TXT", "C:\\{R}\\T.BAT") + pause("x") + RUN_SCREEN
         + ["System Error : Unable to open output file C:\\{R}\\NOPE\\OUT.TXT : Error 2"],
         rc=0, files={}),

    # --- Faults met by the runner. -----------------------------------------
    dict(name="output file folder missing: message on the console, nothing else",
         req=dict(output="C:\\{R}\\NOPE\\OUT.TXT", dir="C:\\{R}\\SUB"), dirs=["SUB"],
         screen=banner("C:\\{R}\\SUB", "ECHO hello")
         + ["System Error : Unable to open output file C:\\{R}\\NOPE\\OUT.TXT : Error 2"],
         rc=0, files={}),
    dict(name="target folder missing, shown without its trailing backslash",
         req=dict(dir="C:\\{R}\\NOPE\\"),
         screen=banner("C:\\{R}\\NOPE\\", "ECHO hello"), rc=0,
         files={"OUT.TXT": echo("C:\\{R}\\NOPE\\", "ECHO hello")
                + crlf("System Error : Cannot change directory to C:\\{R}\\NOPE\n")}),
    dict(name="drive Q: does not exist", req=dict(dir="Q:\\"),
         screen=banner("Q:\\", "ECHO hello"), rc=0,
         files={"OUT.TXT": echo("Q:\\", "ECHO hello") + crlf("System Error : Cannot change directory to Q:\\\n")}),
    dict(name="drive letter 1: is no drive", req=dict(dir="1:\\x"),
         screen=banner("1:\\x", "ECHO hello"), rc=0,
         files={"OUT.TXT": echo("1:\\x", "ECHO hello") + crlf("System Error : Cannot change directory to 1:\\x\n")}),
    dict(name="batch file folder missing", req=dict(batch="C:\\{R}\\NOPE\\T.BAT"),
         screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + crlf("System Error : Cannot create batch file C:\\{R}\\NOPE\\T.BAT : Error 2\n")}),
    # A batch file that DOS would load as a program: refused before it is
    # opened, so a file of that name keeps its bytes.
    dict(name="batch file named .COM: refused, the file kept", req=dict(batch="C:\\{R}\\T.COM"),
         setup={"T.COM": b"\xcd\x20 a program"}, screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + crlf("System Error : Batch file C:\\{R}\\T.COM ends in .COM or .EXE\n")}),
    dict(name="batch file named .exe: refused, none made", req=dict(batch="t.exe"),
         screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + crlf("System Error : Batch file t.exe ends in .COM or .EXE\n")}),
    dict(name="floppy root directory full: batch file not created", req=dict(dir="A:\\", batch="T.BAT"),
         screen=banner("A:\\", "ECHO hello"), rc=0, cwd="A:\\",
         files={"OUT.TXT": echo("A:\\", "ECHO hello")
                + crlf("System Error : Cannot create batch file T.BAT : Error {ROOTFULL}\n"), "A:T.BAT": None}),
    dict(name="floppy full: batch write stops at one cluster, Error 28", lines=50,
         req=dict(dir="A:\\SUB", batch="T.BAT", command=FULL_COMMAND),
         screen=[], rc=0, cwd="A:\\SUB",
         files={"OUT.TXT": echo("A:\\SUB", FULL_COMMAND)
                + crlf("System Error : Cannot write to batch file T.BAT : Error 28\n"),
                "A:SUB/T.BAT": b"{FULLBATCH}"}),
    dict(name="processor missing", req=dict(processor="C:\\{R}\\NOPE.COM"),
         screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO
                + crlf("System Error : Unable to run command processor C:\\{R}\\NOPE.COM : Error 2\n"),
                "T.BAT": BATCH}),
    # DOS refuses to load it (error 8, not enough memory) only after the
    # helper has given its memory up to make room: nothing of the helper is
    # left to report, so a short line that says so goes into the output
    # file and the process ends with 255, without the final prompt.
    dict(name="processor too big for memory: late failure, status 255", lines=50,
         req=dict(show_data=1, processor="C:\\{R}\\BIG.EXE"), setup={"BIG.EXE": HUNGRY_EXE},
         typed="~1~2~", left="1~2~",
         screen=listing(1, 0, 0, 0, "C:\\{R}\\", "C:\\{R}\\BIG.EXE", "ECHO hello", TRQ,
                        "C:\\{R}\\OUT.TXT", "C:\\{R}\\T.BAT") + pause("") + RUN_SCREEN,
         rc=255,
         files={"OUT.TXT": RUN_ECHO + b"Unable to load command processor: not enough memory\r\n", "T.BAT": BATCH}),
    dict(name="bare processor name on no folder of PATH", req=dict(processor="NOPROC"),
         screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + crlf("System Error : Unable to run command processor NOPROC : Error 2\n"),
                "T.BAT": BATCH}),

    # --- What only real DOS shows. ---------------------------------------
    dict(name="read-only output file: message on the console, file kept", on=REAL_DOS,
         setup={"OUT.TXT": b"old output\r\n"}, read_only=["OUT.TXT"],
         screen=RUN_SCREEN + ["System Error : Unable to open output file C:\\{R}\\OUT.TXT : Error 13"],
         rc=0, files={}),
    dict(name="read-only batch file: Error 13", on=REAL_DOS,
         setup={"T.BAT": b"REM old batch\r\n"}, read_only=["T.BAT"],
         screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + crlf("System Error : Cannot create batch file C:\\{R}\\T.BAT : Error 13\n")}),
    dict(name="121-character batch path: a tail of 125 runs", on=REAL_DOS,
         req=dict(batch=DEEP_125), dirs=[DEEP_SUB],
         screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + record(" /c " + DEEP_125, "C:\\{R}", BATCH), DEEP_SUB + "\\TT.BAT": BATCH}),
    dict(name="122-character batch path: a tail of 126 is Error 7", on=REAL_DOS,
         req=dict(batch=DEEP_126), dirs=[DEEP_SUB],
         screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO
                + crlf("System Error : Unable to run command processor C:\\RECORD.COM : Error 7\n"),
                DEEP_SUB + "\\TTT.BAT": BATCH}),
    # A critical error fails the call at once: standard input is NUL, so
    # nobody could answer "Abort, Retry, Fail?".  A: stays the current
    # drive: selecting it needs no disk.
    dict(name="drive without a disk: no directory change, no wait", on=REAL_DOS, disk_a="none",
         req=dict(dir="A:\\"), screen=banner("A:\\", "ECHO hello"), rc=0, cwd="A:\\",
         files={"OUT.TXT": echo("A:\\", "ECHO hello") + crlf("System Error : Cannot change directory to A:\\\n")}),
    dict(name="drive without a disk: batch file not created", on=REAL_DOS, disk_a="none",
         req=dict(batch="A:\\T.BAT"), screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + crlf("System Error : Cannot create batch file A:\\T.BAT : Error {NODISK}\n")}),
    dict(name="write-protected disk: batch file not created", on=REAL_DOS, disk_a="write-protected",
         req=dict(batch="A:\\T.BAT"), screen=RUN_SCREEN, rc=0,
         files={"OUT.TXT": RUN_ECHO + crlf("System Error : Cannot create batch file A:\\T.BAT : Error {PROTECTED}\n")}),
]


# ---------------------------------------------------------------- machinery --

def subst(value, names):
    """Puts each text of names in for {NAME}: the row's folder for {R} (and
    {r}, lower case), the machine's texts for the others."""
    if isinstance(value, str):
        for name, text in names.items():
            value = value.replace("{%s}" % name, text)
        return value
    if isinstance(value, bytes):
        for name, text in names.items():
            value = value.replace(b"{%s}" % name.encode(), text.encode("latin-1"))
        return value
    if isinstance(value, list):
        return [subst(v, names) for v in value]
    if isinstance(value, dict):
        return {subst(k, names): subst(v, names) for k, v in value.items()}
    if isinstance(value, Starts):
        return Starts(subst(value.head, names), *subst(list(value.parts), names))
    return value


def make_trq(trq, path, req, names):
    fields = subst(dict(REQUEST), names)
    fields.update(req)
    trq_file.make(trq, path, {key.replace("_", "-"): value for key, value in fields.items()})


def host_path(root, relative):
    return os.path.join(root, *relative.replace("\\", "/").split("/"))


def make_floppy(work, image):
    """1.44 MB, one sector per cluster, a 16-entry root directory that is
    full (SUB, FILL.BIN, 14 empty files) and one cluster left free."""
    run = lambda *a: subprocess.run(a, check=True, stdout=subprocess.DEVNULL)
    run("mkfs.fat", "-C", image, "1440", "-s", "1", "-r", "16")
    run("mmd", "-i", image, "::SUB")
    empties = []
    for i in range(14):
        empties.append(os.path.join(work, "E%d.DAT" % i))
        open(empties[-1], "wb").close()
    run("mcopy", "-i", image, *empties, "::")
    listing_text = subprocess.run(["mdir", "-i", image, "::"], check=True, capture_output=True, text=True).stdout
    free = int(re.sub(r"\D", "", re.search(r"([\d ,.]+) bytes free", listing_text).group(1)))
    fill = os.path.join(work, "FILL.BIN")
    with open(fill, "wb") as f:
        f.write(b"\0" * (free - 512))
    run("mcopy", "-i", image, fill, "::FILL.BIN")
    for path in empties + [fill]:
        os.remove(path)


def floppy_file(image, path):
    """The file's bytes on the image, or None when it is not there."""
    result = subprocess.run(["mcopy", "-n", "-i", image, "::" + path, "-"], capture_output=True)
    return result.stdout if result.returncode == 0 else None


def tree(root):
    """Every file under root, as relative paths with backslashes."""
    found = set()
    for folder, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "\\"))
    return found


def show(data, limit=160):
    if data is None:
        return "(none)"
    text = repr(data)
    return text if len(text) <= limit else text[:limit] + "..."


def dos_commands(rows, machine, disks):
    """The batch of the boot; disks holds the Floppy for each disk_a."""
    lines = ["@ECHO OFF"]
    in_a = None
    for folder, row in rows:
        if row.get("disk_a") != in_a:
            in_a = row.get("disk_a")
            lines.append(machines.Medium("A", disks[in_a]))
        start = row.get("start", "C:\\" + folder)
        lines += ["C:", "CD \\" + folder]
        if not start.upper().startswith("C:\\" + folder):
            lines += [start[:2], "CD " + (start[2:] or "\\")]
        lines.append("C:\\CLS50 50" if row.get("lines", 25) == 50 else "C:\\CLS50")
        for name, value in row.get("env", {}).items():
            lines.append("SET %s=%s" % (name, value))
        lines.append("C:\\KEYS " + row["typed"])
        args = row.get("args", TRQ.replace("{R}", folder))
        helper = "C:\\TARNDOS.COM" + (" " + args if args else "")
        lines.append("C:\\LEAVEMEM %d %s" % (row["leave"], helper) if "leave" in row else helper)
        lines += ["@RC C:\\OBS\\%sC.TXT" % folder,
                  "C:\\SCRDUMP C:\\OBS\\%sS.TXT" % folder,
                  "C:\\KEYLEFT C:\\OBS\\%sK.TXT" % folder,
                  "C:\\RECORD > C:\\OBS\\%sD.TXT" % folder]
        for name in row.get("env", {}):
            lines.append("SET %s=%s" % (name, machine.path if name == "PATH" else ""))
        lines += ["C:", "CD \\"]
    lines.append("C:\\CPUMODE C:\\OBS\\MODE.TXT")
    return lines


def check_row(work, image, folder, row, before):
    """The differences between what a row must leave and what it left."""
    problems = []
    obs = os.path.join(work, "OBS")

    screen = read(os.path.join(obs, folder + "S.TXT"))
    if screen is None:
        return ["no screen dump: the row did not finish"]
    got = [line.rstrip() for line in screen.decode("latin-1").split("\r\n")]
    want = [line.rstrip() for line in row["screen"]]
    while got and not got[-1]:
        got.pop()
    while want and not want[-1]:
        want.pop()
    if got != want:
        first = next((i for i in range(max(len(got), len(want)))
                      if i >= len(got) or i >= len(want) or got[i] != want[i]), 0)
        problems.append("screen line %d: want %r, got %r" % (
            first + 1, want[first] if first < len(want) else "(end)", got[first] if first < len(got) else "(end)"))

    keys = (read(os.path.join(obs, folder + "K.TXT")) or b"").decode("latin-1").rstrip("\r\n")
    if keys != row["left"]:
        problems.append("keys left: want %r, got %r" % (row["left"], keys))

    rc = (read(os.path.join(obs, folder + "C.TXT")) or b"").decode().strip()
    if rc != str(row["rc"]):
        problems.append("exit status: want %s, got %s" % (row["rc"], rc or "(none)"))

    record_text = (read(os.path.join(obs, folder + "D.TXT")) or b"").decode("latin-1")
    cwd = re.search(r"DIR:(.*)\r\n", record_text)
    want_cwd = row.get("cwd", "C:\\" + folder)
    if not cwd or cwd.group(1) != want_cwd:
        problems.append("current directory after: want %s, got %s" % (want_cwd, cwd.group(1) if cwd else "(none)"))

    root = os.path.join(work, folder)
    after = {path: read(host_path(root, path)) for path in tree(root)}
    for path, data in before.items():
        if path not in row["files"] and after.get(path) != data:
            problems.append("%s changed or went: %s" % (path, show(after.get(path))))
    for path, want in row["files"].items():
        if path.startswith("A:"):
            data = floppy_file(image, path[2:])
        else:
            data = after.get(path)
        if isinstance(want, Starts):
            if data is None or not data.startswith(want.head) or any(p not in data for p in want.parts):
                problems.append("%s: want it to start %s and hold %s, got %s" % (
                    path, show(want.head), ", ".join(show(p) for p in want.parts), show(data, 400)))
        elif data != want:
            problems.append("%s: want %s, got %s" % (path, show(want), show(data)))
    extra = set(after) - set(before) - set(row["files"])
    if extra:
        problems.append("unexpected files: " + ", ".join(sorted(extra)))
    return problems


def main():
    options, build, machine = suite.for_suite("The helper's conformance suite on a DOS machine.")
    os.environ["PATH"] += os.pathsep + "/usr/sbin:/sbin"
    for program in ("mkfs.fat", "mcopy", "mmd", "mdir"):
        if not shutil.which(program):
            print("%s is missing (scripts/setup installs dosfstools and mtools)" % program, file=sys.stderr)
            return 1
    trq = os.path.join(build, "trq")

    began = time.monotonic()
    work = tempfile.mkdtemp(prefix="tarn-conformance-")
    drive_d = tempfile.mkdtemp(prefix="tarn-conformance-d-")
    image = os.path.join(tempfile.mkdtemp(prefix="tarn-conformance-a-"), "A.IMG")
    shutil.copy(os.path.join(build, "TARNDOS.COM"), work)
    for tool in TOOLS:
        shutil.copy(os.path.join(build, "dos-tools", tool + ".COM"), work)
    os.mkdir(os.path.join(work, "OBS"))
    root_files = os.listdir(work)
    make_floppy(work, image)
    # The other disks for A:: none, and an empty write-protected one.
    locked = os.path.join(os.path.dirname(image), "LOCKED.IMG")
    subprocess.run(["mkfs.fat", "-C", locked, "1440"], check=True, stdout=subprocess.DEVNULL)
    disks = {None: machines.Floppy(image), "none": machines.Floppy(None),
             "write-protected": machines.Floppy(locked, read_only=True)}

    rows, befores = [], []
    for number, table_row in enumerate(ROWS, 1):
        if not table_row.get("on", lambda _: True)(machine):
            continue
        folder = "R%02d" % number
        names = dict(MACHINE_TEXT[machine.family], SHELL=machine.shell, R=folder, r=folder.lower(),
                     BATCHSTART="\r\n" if machine.blank_line_first else "")
        row = subst(table_row, names)
        row.setdefault("req", {})
        row.setdefault("typed", "1~2~")
        row.setdefault("left", row["typed"])
        root = os.path.join(work, folder)
        os.mkdir(root)
        for d in row.get("dirs", []):
            os.makedirs(host_path(root, d), exist_ok=True)
        for path, data in row.get("setup", {}).items():
            if isinstance(data, Tool) and data.exe:
                with open(os.path.join(build, "dos-tools", data.name + ".COM"), "rb") as f:
                    code = f.read()
                with open(host_path(root, path), "wb") as f:
                    f.write(exe(code, **data.exe))
            elif isinstance(data, Tool):
                shutil.copy(os.path.join(build, "dos-tools", data.name + ".COM"), host_path(root, path))
            else:
                with open(host_path(root, path), "wb") as f:
                    f.write(data)
        if row.get("req") is not None:
            make_trq(trq, os.path.join(root, "REQ.TRQ"), row["req"], names)
        for path in row.get("read_only", []):
            os.chmod(host_path(root, path), 0o444)
        befores.append({path: read(host_path(root, path)) for path in tree(root)})
        rows.append((folder, row))

    result = machine.run(work, dos_commands(rows, machine, disks), folders={"D": drive_d},
                         floppies={"A": disks[None]}, timeout=300)
    checks = [("%s ran the batch to its end" % machine.name, result.message if not result.finished else [])]
    for (folder, row), before in zip(rows, befores):
        checks.append(("%s %s" % (folder, row["name"]), check_row(work, image, folder, row, before), row.get("fault")))
    mode = (read(os.path.join(work, "OBS", "MODE.TXT")) or b"").decode("latin-1").strip()
    checks.append(("processor mode %s" % machine.cpu_mode,
                   "got %s" % (mode or "(none)") if mode != machine.cpu_mode else []))
    # Files a wrong folder or drive would have caught.
    stray = ["D:\\" + name for name in os.listdir(drive_d)] + [
        "C:\\" + name for name in os.listdir(work) if name not in set(root_files) | {f for f, _ in rows}]
    checks.append(("no files outside the row folders", ", ".join(sorted(stray))))
    print("%s: suite time %.1f s" % (machine.name, time.monotonic() - began))
    return suite.report(checks, [work, drive_d, os.path.dirname(image)], options.keep)


if __name__ == "__main__":
    sys.exit(main())
