#!/usr/bin/env python3
"""tarn-run on a DOS machine and the user's folder: each row sets up a
folder, runs a command and then checks every file, folder, link and
special file in it, byte for byte, by time and by permissions, against
the folder as it was with the row's changes; nothing else may differ.

    folder_cases.py BUILD_DIR --machine NAME [--keep]

Exits 77 (skipped) when the machine cannot run here. TARN_RUN_CASES=TEXT
runs only the rows whose name holds TEXT."""

import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TARN_RUN = os.path.join(HERE, "..", "..", "..", "tarn-run")
TARN_RUN_MODULES = os.path.join(HERE, "..", "..", "..", "tools", "tarn-run")  # tarn_run.py and its package

import dosmachine as machine
import file_calls
import parallel_runs
import suite

DIR, FIFO, SOCKET = "folder", "fifo", "socket"
OLD_TIME = time.mktime((2001, 6, 1, 12, 0, 0, 0, 0, -1))  # even seconds: FAT keeps two
OUTSIDE = "{OUTSIDE}"   # in a link's target: a folder beside the mounted one


class Link:
    def __init__(self, target):
        self.target = target


class Dated:
    """A file's bytes and its modification time."""

    def __init__(self, data, mtime):
        self.data, self.mtime = data, mtime


class Sparse:
    """A file of size bytes that takes no room on the host."""

    def __init__(self, size):
        self.size = size


NOW = "now"  # in times: DOS wrote the file during the run
# OLD_TIME as the date and time words of a directory entry.
OLD_DATE_WORD, OLD_TIME_WORD = (21 << 9) | (6 << 5) | 1, 12 << 11
# A file of several clusters, for DOS to write in the ways its programs do.
WRITTEN = bytes(n * 7 % 251 for n in range(36 << 10))


def just_over(capacity, files):
    """The size of a file that, beside a folder of that many empty files,
    takes one 8 KB cluster more than capacity on C:, counting the clusters
    of the folder's entries (32 bytes each) and of the root's."""
    cluster = 8192
    entries = -(-(files + 2) * 32 // cluster) * cluster
    return capacity + cluster - files * cluster - entries - cluster


def setname(old, new, attribute=""):
    """The batch line that has SETNAME.COM put the 11 name bytes new (and
    an attribute) in place of old in C:'s root directory, by absolute disk
    write."""
    return ("SETNAME C: %s %s %s" % (old.encode("latin-1").hex(), new.encode("latin-1").hex(), attribute)).rstrip()


def rewrite_keeping_time(path, data):
    """An in-place write of the same size whose times are then put back."""
    status = os.stat(path)
    with open(path, "r+b") as f:
        f.write(data)
    os.utime(path, ns=(status.st_atime_ns, status.st_mtime_ns))


# CLRATTR.COM: clears RO.TXT's attributes (int 21h AX=4301h, CX=0) and
# ends with the carry flag as its exit code.
CLEAR_ATTRIBUTES = bytes([0xB8, 0x01, 0x43, 0x31, 0xC9, 0xBA, 0x12, 0x01, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0x83, 0xD0,
                          0x00, 0xCD, 0x21]) + b"RO.TXT\0"


def swap_parent(folder):
    """The folder that holds the mounted one moved away, and a link of its
    name to another that holds a folder of the mounted one's name."""
    os.rename(os.path.join(folder, "parent"), os.path.join(folder, "parent.old"))
    os.symlink("elsewhere", os.path.join(folder, "parent"))


XATTR = "user.tarn-run-test"
OTHER_USER = 65534  # nobody


def prepare_keeps(mount):
    """P.TXT and C.TXT private, L2.TXT a second name of L.TXT, O.TXT another
    user's (when the tests run as root), X.TXT with an extended attribute
    (where the file system keeps them), A.TXT read long ago."""
    for name in ("P.TXT", "C.TXT"):
        os.chmod(os.path.join(mount, name), 0o600)
    os.link(os.path.join(mount, "L.TXT"), os.path.join(mount, "L2.TXT"))
    if os.geteuid() == 0:
        os.chown(os.path.join(mount, "O.TXT"), OTHER_USER, OTHER_USER)
    try:
        os.setxattr(os.path.join(mount, "X.TXT"), XATTR, b"kept")
    except OSError:
        pass
    os.utime(os.path.join(mount, "A.TXT"), (OLD_TIME - 86400, OLD_TIME))


def check_keeps(mount):
    problems = []
    status = {name: os.lstat(os.path.join(mount, name)) for name in os.listdir(mount)}
    for name in ("Q.TXT", "D.TXT"):
        if stat.S_IMODE(status[name].st_mode) != 0o600:
            problems.append("%s: permissions %o, not 600" % (name, stat.S_IMODE(status[name].st_mode)))
    if status["L.TXT"].st_ino != status["L2.TXT"].st_ino:
        problems.append("L.TXT and L2.TXT are no longer one file")
    if status["S.BIN"].st_blocks * 512 >= 512 << 10:
        problems.append("S.BIN takes %d bytes: its holes were filled" % (status["S.BIN"].st_blocks * 512))
    if os.geteuid() == 0 and (status["O.TXT"].st_uid, status["O.TXT"].st_gid) != (OTHER_USER, OTHER_USER):
        problems.append("O.TXT belongs to %d:%d now" % (status["O.TXT"].st_uid, status["O.TXT"].st_gid))
    if xattrs_kept(mount):
        try:
            kept = os.getxattr(os.path.join(mount, "X.TXT"), XATTR)
        except OSError as error:
            kept = error.strerror
        if kept != b"kept":
            problems.append("X.TXT's extended attribute: %r, not b'kept'" % kept)
    if status["A.TXT"].st_atime != OLD_TIME - 86400:
        problems.append("A.TXT was read with its access time changed")
    return problems


def xattrs_kept(mount):
    """Whether the file system under mount keeps user extended attributes."""
    probe = os.path.join(mount, ".xattr-probe")
    with open(probe, "wb"):
        pass
    try:
        os.setxattr(probe, XATTR, b"1")
        return True
    except OSError:
        return False
    finally:
        os.remove(probe)

# Seven names DOS cannot hold, for the lines that name what stays out.
LEFT_OUT_SEVEN = {"long%d.text" % n: b"x\n" for n in range(1, 8)}

# Row keys: name; setup, {path: bytes | Dated | DIR | FIFO | SOCKET | Link}
# (a path "SLEEP.COM" gets the DOS tool); args after --mount; during, edits
# {path: bytes or None} made on the host while the machine runs; changes,
# {path: bytes, DIR or None (gone)}, the only differences the folder may
# show afterwards; times, {path: host time or NOW} for changed files (by
# default any time); status; err and out, patterns that standard error
# and output must match (re.search), "{FIRST}" in them what the machine's
# shell writes before its /C command's output (blank_line_first); lacks,
# texts the output must not hold; read_only, the folder mounted read-only;
# mount, the folder below the row's that tarn-run gets ({MOUNT} in err;
# {CASE} is the row's own, which during gets); machine, which machines can
# show the row (default: all). setup and changes may be functions of the
# machine; a change may be a re.Pattern that the file's bytes must match
# whole.
ROWS = [
    dict(name="names DOS cannot hold stay out of C: and as they are, a command that changes nothing",
         setup={"readme.txt": b"lower\n", "README.TXT": b"UPPER\n", "Dir/a.txt": b"a\n", "dir/b.txt": b"b\n",
                "caf\u00e9.txt": b"x\n", "\u00e9t\u00e9.txt": b"e\n", "\u00fc.txt": b"u\n", "a:b": b"c\n",
                "trailing.": b"t\n", "long name.text": b"l\n", "con": b"d\n", "con.txt": b"d\n", "x?y": b"q\n",
                "back\\slash": b"s\n", "keep.txt": Dated(b"k\n", OLD_TIME), "ro.txt": b"read-only\n"},
         args=["--only-output", "DIR"], changes={}, status=0,
         out=[r"CAF\u00c9 +TXT", r"\u00c9T\u00c9 +TXT", r"\u00dc +TXT", r"KEEP +TXT", r"RO +TXT"],
         lacks=["README", "KERNEL", "AUTOEXEC", "CONFIG", "IO      SYS", "_RUN", "LONG"],
         err=[r"\(the same DOS name as another name there\): Dir, dir, README.TXT, readme.txt\n",
              r"\(not an 8.3 name\): back\\slash, long name.text, trailing.\n",
              r"\(a character that a DOS name cannot hold\): a:b, x\?y\n",
              r"\(a DOS device name\): con, con.txt\n"]),
    dict(name="a host name with control characters: its left-out line shows them as \\xHH",
         setup={"a\x1b]0;t\x07": b"x\n", "new\nline": b"y\n", "F.TXT": b"f\n"}, args=["--only-output", "DIR"],
         changes={}, status=0, out=[r"F +TXT"],
         err=[r"^tarn-run: not on C: and left as it is \(a character that a DOS name cannot hold\):"
              r" a\\x1b\]0;t\\x07, new\\x0aline\n$"]),
    # Many names left out for one reason: a count and the option that names
    # each, so that a folder of long names does not bury the output.
    dict(name="seven names left out: the first five and the count", setup=LEFT_OUT_SEVEN,
         args=["--only-output", "ECHO hi"], changes={}, status=0, out=[r"^{FIRST}hi\n$"],
         err=[r"^tarn-run: not on C: and left as it is \(not an 8.3 name\): long1.text, long2.text, long3.text,"
              r" long4.text, long5.text and 2 more, 7 in all \(--list-left-out names each\)\n$"]),
    dict(name="--list-left-out names each on a line", setup=LEFT_OUT_SEVEN,
         args=["--list-left-out", "--only-output", "ECHO hi"], changes={}, status=0, out=[r"^{FIRST}hi\n$"],
         err=["^" + "".join(r"tarn-run: not on C: and left as it is \(not an 8.3 name\): long%d.text\n" % n
                            for n in range(1, 8)) + "$"]),
    # What another run's carry-back is writing at that moment: not the
    # user's file, named by no line; a name that only looks like it is.
    dict(name="another run's half-written file stays out of C: without a line",
         setup={".F.TXT.tarn-run.4242": b"half", ".F.TXT.tarn-run.x": b"mine\n", "F.TXT": b"f\n"},
         args=["--only-output", "DIR"], changes={}, status=0, out=[r"F +TXT"],
         err=[r"^tarn-run: not on C: and left as it is \(not an 8.3 name\): .F.TXT.tarn-run.x\n$"]),
    # DOSBox keeps nothing of its own on C: (its shell is on Z:).
    dict(name="a name the machine keeps in C:'s root stays out", machine=lambda m: m.reserved_names(),
         setup={"CONFIG.SYS": b"FILES=99\n", "F.TXT": b"f\n"}, args=["--only-output", "DIR"], changes={}, status=0,
         out=[r"F +TXT"], lacks=["FILES=99"],
         err=[r"^tarn-run: not on C: and left as it is \(a name the DOS machine keeps in C:'s root\): CONFIG.SYS\n$"]),
    dict(name="a name beyond ASCII in code page 437: TYPE, and COPY to a new one that comes back as such",
         machine=lambda m: m.paths_beyond_ascii,
         setup={"caf\u00e9.txt": b"cafe\n"},
         args=["--only-output", "DIR\nTYPE CAF\u00c9.TXT\nCOPY caf\u00e9.txt \u00c9T\u00c9.TXT"],
         changes={"\u00c9T\u00c9.TXT": b"cafe\n"}, status=0, out=[r"CAF\u00c9 +TXT", r"\ncafe\n"]),
    dict(name="links and special files stay out; DOS's folder of a link's name does not write through it",
         setup={"OUT": Link(OUTSIDE), "REL": Link("../outside"), "DANGLING": Link("nowhere"), "INSIDE": Link("F.TXT"),
                "F.TXT": b"f\n", "PIPE": FIFO, "SOCK": SOCKET},
         args=["--only-output", "ECHO owned> REL\\O.TXT\nECHO owned> OUT\\O.TXT\nMD OUT\nECHO x> OUT\\X.TXT\n"
               "ECHO made> NEW.TXT"],
         changes={"NEW.TXT": b"made\r\n", "OUT.dos-conflict": DIR, "OUT.dos-conflict/X.TXT": b"x\r\n"},
         times={"NEW.TXT": NOW}, status=121,
         err=[r"\(a symbolic link\): DANGLING, INSIDE, OUT, REL\n", r"\(not a file or folder\): PIPE, SOCK\n",
              r"OUT: DOS made it, but the host's OUT there was left out of C:; DOS's version is in OUT.dos-conflict\n",
              r"DOS's version is kept beside the host's \(the command's status: 0\)\n$"]),
    # Every machine alike, whatever its DOS lets a program do with the
    # attribute: DOSBox's 4301h succeeds and leaves it set, and its FAT
    # driver writes through it; a real DOS's clears it, and then writes.
    dict(name="a read-only file DOS wrote, its attribute cleared first: the host's stays, DOS's goes beside",
         setup={"ro.txt": b"read-only\n", "CLRATTR.COM": CLEAR_ATTRIBUTES},
         args=["--only-output", "CLRATTR\nECHO dos> RO.TXT"], changes={"ro.txt.dos-conflict": b"dos\r\n"},
         status=121,
         err=[r"(^|\n)tarn-run: ro.txt: DOS wrote it, but it is read-only; DOS's version is in ro.txt.dos-conflict\n"]),
    # DOSBox's DEL leaves a read-only file, cleared or not.
    dict(name="a read-only file whose attribute DOS cleared and then deleted: the host's stays",
         machine=lambda m: m.keeps_read_only, setup={"ro.txt": b"read-only\n", "CLRATTR.COM": CLEAR_ATTRIBUTES},
         args=["--only-output", "CLRATTR\nDEL RO.TXT"], changes={}, status=121,
         err=[r"^tarn-run: ro.txt: DOS deleted it, but it is read-only; the host's stays\n"]),
    dict(name="a read-only folder: the output and the command's status, then what did not reach it",
         setup={"F.TXT": b"old\n"}, read_only=True, args=["--only-output", "ECHO printed\nECHO x> F.TXT"],
         changes={}, status=120, out=[r"^{FIRST}printed\n$"],
         err=[r"^tarn-run: could not write back F.TXT: Read-only file system\n"
              r"tarn-run: some of DOS's changes did not reach the folder \(the command's status: 0\)\n$"]),
    # SvarCOM's DEL *.* reads its answer from the standard input it was
    # given whatever "<" names; through the helper that is NUL, which never
    # answers it.
    dict(name="DEL *.BAT and DEL *.* on C: delete the user's files only, and the run goes on",
         machine=lambda m: m.built_ins_take_input,
         setup={"A.TXT": b"a\n", "B.BAT": b"@ECHO b\r\n", "YES.TXT": b"Y\r\n", "SUB/C.TXT": b"c\n"},
         args=["--only-output", "DEL *.BAT\nDEL *.* < YES.TXT\nECHO after\nDIR"],
         changes={"A.TXT": None, "B.BAT": None, "YES.TXT": None}, status=0, out=[r"(^|\n)after\n", r"SUB"],
         lacks=["KERNEL", "AUTOEXEC", "CONFIG", "_RUN", "_RC", "IO      SYS"], err=[r"^$"]),
    dict(name="the host changes the folder during the run: the host keeps its version, DOS's goes beside",
         setup={"F.TXT": b"f\n", "G.TXT": b"g\n", "H.TXT": b"h\n", "I.TXT": b"i\n", "N.TXT": b"n\n",
                "SLEEP.COM": b""},
         during={"F.TXT": b"host f\n", "G.TXT": b"host g\n", "H.TXT": b"host h\n", "I.TXT": None,
                 "NEW.TXT": b"host new\n"},
         args=["--only-output", "ECHO dos> F.TXT\nDEL G.TXT\nDEL N.TXT\nECHO dos> NEW.TXT\nSLEEP 36"],
         changes={"F.TXT.dos-conflict": b"dos\r\n", "NEW.TXT.dos-conflict": b"dos\r\n", "N.TXT": None},
         status=121,
         err=[r"F.TXT: DOS changed it, but it changed on the host during the run; DOS's version is in"
              r" F.TXT.dos-conflict\n",
              r"G.TXT: DOS deleted it, but it changed on the host during the run; the host's stays\n",
              r"NEW.TXT: DOS made it, but the host made one too during the run; DOS's version is in"
              r" NEW.TXT.dos-conflict\n",
              r"DOS's version is kept beside the host's \(the command's status: 0\)\n$"]),
    dict(name="a folder on the way swapped for a link during the run: DOS's changes go into the folder that went in",
         setup={"parent/proj/KEEP.TXT": b"k\n", "parent/proj/SLEEP.COM": b"",
                "elsewhere/proj/KEEP.TXT": b"elsewhere\n"},
         mount="parent/proj", during=swap_parent,
         args=["--only-output", "SLEEP 36\nECHO dos> KEEP.TXT\nECHO new> NEW.TXT"],
         changes={"parent.old/proj/KEEP.TXT": b"dos\r\n", "parent.old/proj/NEW.TXT": b"new\r\n"}, status=0,
         err=[r"(^|\n)tarn-run: {MOUNT} is no longer the folder that went to DOS: it was moved during the run, and"
              r" DOS's changes went into it, now {CASE}/parent.old/proj\n$"]),
    dict(name="times both ways: DOS sees the host's, a copy keeps it, a new file has DOS's",
         machine=lambda m: m.writes_file_times,
         setup={"OLD.TXT": Dated(b"old\n", OLD_TIME), "SUB/IN.TXT": Dated(b"in\n", OLD_TIME)},
         args=["--only-output", "DIR OLD.TXT\nCOPY OLD.TXT SUB\\COPY.TXT\nECHO now> NOW.TXT"],
         changes={"SUB/COPY.TXT": b"old\n", "NOW.TXT": b"now\r\n"},
         times={"SUB/COPY.TXT": OLD_TIME, "NOW.TXT": NOW}, status=0, out=[r"0?6-0?1-(20)?01 +12:00"]),
    dict(name="DOS sees the host's time of a file: DIR, and int 21h AX=5700h",
         setup={"OLD.TXT": Dated(b"old\n", OLD_TIME),
                "SEEDATE.COM": file_calls.program([("open", "OLD.TXT"), ("date", OLD_DATE_WORD, OLD_TIME_WORD),
                                                   ("close",)])},
         # DOSBox's DIR gives the day first.
         args=["--only-output", "DIR OLD.TXT\nSEEDATE"], changes={}, status=0,
         out=[r"(0?6-0?1|01-06)-(20)?01 +12:00"]),
    dict(name="a file DOS empties, writes inside, appends to, truncates or writes past its end comes back so",
         setup={name + ".DAT": WRITTEN for name in ("EMPTIED", "NEW", "INSIDE", "APPENDED", "ZERO", "PAST")}
         | {"WRITES.COM": file_calls.program([
             ("create", "EMPTIED.DAT"), ("close",),
             ("create", "NEW.DAT"), ("write", b"new\r\n"), ("close",),
             ("open", "INSIDE.DAT"), ("seek", 0, 1000), ("write", b"INSIDE"), ("close",),
             ("open", "APPENDED.DAT"), ("seek", 2, 0), ("write", b"END"), ("close",),
             ("open", "ZERO.DAT"), ("seek", 0, 100), ("write", b""), ("close",),
             ("open", "PAST.DAT"), ("seek", 2, 100), ("write", b"PAST"), ("close",)])},
         args=["--only-output", "WRITES"],
         # What a DOS leaves in the gap before a write past the end is
         # what its buffers held (MS-DOS 4.00: bytes of the batch file).
         changes=lambda m: {"EMPTIED.DAT": b"", "NEW.DAT": b"new\r\n",
                            "INSIDE.DAT": WRITTEN[:1000] + b"INSIDE" + WRITTEN[1006:],
                            "APPENDED.DAT": WRITTEN + b"END",
                            "ZERO.DAT": WRITTEN[:100] if m.zero_write_truncates else WRITTEN,
                            "PAST.DAT": re.compile(re.escape(WRITTEN) + b".{100}PAST", re.S) if m.seeks_past_end
                            else WRITTEN + b"PAST"},
         status=0, err=[r"^$"]),
    # DOSBox has no serial port there; a real DOS's AUX is one.
    dict(name="a file under a DOS device name stays on DOS's disk, named in one line",
         machine=lambda m: not m.real_kernel, setup={"SUB/F.TXT": b"f\n"},
         args=["--only-output", "ECHO x> AUX\nECHO y> SUB\\AUX.TXT\nECHO ok> OK.TXT"],
         changes={"OK.TXT": b"ok\r\n"}, status=0,
         err=[r"(^|\n)tarn-run: not carried back \(a DOS device name\): AUX, SUB/AUX.TXT\n$"]),
    dict(name="times where the machine writes none: what DOS wrote gets the run's end, the rest keep theirs",
         machine=lambda m: not m.writes_file_times,
         setup={"OLD.TXT": Dated(b"old\n", OLD_TIME), "CHANGED.TXT": Dated(b"c\n", OLD_TIME),
                "SAME.TXT": Dated(b"same\r\n", OLD_TIME), "SUB/IN.TXT": Dated(b"in\n", OLD_TIME)},
         args=["--only-output", "COPY OLD.TXT SUB\\COPY.TXT\nECHO now> NOW.TXT\nECHO changed> CHANGED.TXT\n"
               "ECHO same> SAME.TXT"],
         changes={"SUB/COPY.TXT": b"old\n", "NOW.TXT": b"now\r\n", "CHANGED.TXT": b"changed\r\n"},
         times={"SUB/COPY.TXT": NOW, "NOW.TXT": NOW, "CHANGED.TXT": NOW}, status=0),
    dict(name="a time-out: nothing DOS did comes back",
         setup={"OLD.TXT": b"old\n", "SUB/IN.TXT": b"in\n"},
         args=["--timeout", "8", "--only-output",
               "ECHO partial> NEW.TXT\nDEL OLD.TXT\nDEL SUB\\IN.TXT\nRD SUB\nMD NEW\n:L\nGOTO L"],
         changes={}, status=124, err=[r"; the folder is as it was, without DOS's changes\n$"]),
    dict(name="a folder of 15 MB: the disk is as large as it needs",
         setup={"BIG.BIN": bytes(range(256)) * 60000, "SUB/SMALL.TXT": b"s\n"},
         args=["--only-output", "ECHO made> SUB\\NEW.TXT\nDEL SUB\\SMALL.TXT"],
         changes={"SUB/NEW.TXT": b"made\r\n", "SUB/SMALL.TXT": None}, status=0),
    dict(name="a new folder with files, and a folder DOS deletes",
         setup={"OLD/F.TXT": b"f\n", "KEEP/G.TXT": b"g\n"},
         args=["--only-output", "DEL OLD\\F.TXT\nRD OLD\nMD NEW\nMD NEW\\DEEP\nECHO x> NEW\\DEEP\\X.TXT"],
         changes={"OLD": None, "OLD/F.TXT": None, "NEW": DIR, "NEW/DEEP": DIR, "NEW/DEEP/X.TXT": b"x\r\n"},
         status=0),
    # DOSBox's int 25h and 26h read and write nothing (SETNAME ends with 3).
    dict(name="entries DOS made hostile by absolute disk write: named, not carried back, nothing deleted for them",
         machine=lambda m: m.real_kernel,
         setup={"HOST.TXT": b"host\n", "SUB/IN.TXT": b"in\n", "SETNAME.COM": b""},
         args=["--only-output", "ECHO x> EVIL.TXT\n" + setname("EVIL    TXT", "/tmp/pwntxt") + "\n"
               + setname("HOST    TXT", "..         ", "10") + "\nECHO y> LOW.TXT\n"
               + setname("LOW     TXT", "low     txt") + "\nECHO ok> OK.TXT"],
         changes={"OK.TXT": b"ok\r\n"}, status=118, absent=["/tmp/pwn.txt"],
         err=[r"DOS left a damaged entry, not carried back: C:\\/tmp/pwn.txt \(a name with a character a DOS"
              r" name cannot hold\)\n",
              r"not carried back: C:\\\.\. \(a name with a character a DOS name cannot hold\)\n",
              r"not carried back: C:\\low.txt \(a name that is not an 8.3 name in capitals of code page 437\)\n",
              r"DOS left damaged entries on its disk; they did not come back \(the command's status: 0\)\n$"]),
    dict(name="a folder that DOS replaced with a file of its name",
         setup={"sub/a.txt": b"a\n"}, args=["--only-output", "DEL SUB\\A.TXT\nRD SUB\nECHO hi> SUB"],
         changes={"sub/a.txt": None, "sub": b"hi\r\n"}, status=0, err=[r"^$"]),
    dict(name="names left out for a case clash are never written into, neither directly nor by DOS's folder",
         setup={"sub/a.txt": b"a\n", "SUB/keep.txt": b"keep\n", "x.txt": b"x\n", "X.txt": b"X\n", "y.txt": b"y\n",
                "Y.TXT": b"Y\n"},
         args=["--only-output", "MD SUB\nECHO dos> SUB\\NEW.TXT\nECHO dos> SUB\\KEEP.TXT\nECHO dos> X.TXT\n"
               "ECHO dos> Y.TXT"],
         changes={"SUB.dos-conflict": DIR, "SUB.dos-conflict/NEW.TXT": b"dos\r\n",
                  "SUB.dos-conflict/KEEP.TXT": b"dos\r\n", "X.TXT.dos-conflict": b"dos\r\n",
                  "Y.TXT.dos-conflict": b"dos\r\n"}, status=121,
         err=[r"SUB: DOS made it, but the host's SUB, sub there were left out of C:; DOS's version is in"
              r" SUB.dos-conflict\n",
              r"X.TXT: DOS made it, but the host's X.txt, x.txt there were left out of C:; DOS's version is in"
              r" X.TXT.dos-conflict\n",
              r"Y.TXT: DOS made it, but the host's Y.TXT, y.txt there were left out of C:; DOS's version is in"
              r" Y.TXT.dos-conflict\n"]),
    dict(name="a host change that keeps size and time, or only the mode, still wins over DOS's",
         setup={"F.TXT": Dated(b"f1\n", OLD_TIME), "G.TXT": b"g\n", "SLEEP.COM": b""},
         during=lambda mount: (rewrite_keeping_time(os.path.join(mount, "F.TXT"), b"f2\n"),
                               os.chmod(os.path.join(mount, "G.TXT"), 0o600)),
         args=["--only-output", "ECHO dos> F.TXT\nECHO dos> G.TXT\nSLEEP 36"],
         changes={"F.TXT.dos-conflict": b"dos\r\n", "G.TXT.dos-conflict": b"dos\r\n"}, status=121,
         err=[r"F.TXT: DOS changed it, but it changed on the host during the run; DOS's version is in"
              r" F.TXT.dos-conflict\n",
              r"G.TXT: DOS changed it, but it changed on the host during the run; DOS's version is in"
              r" G.TXT.dos-conflict\n"]),
    # DOSBox's D: is tarn-run's host folder, which does not fill up.
    dict(name="a full DOS disk does not hide what the carry-back could not do", machine=lambda m: m.real_kernel,
         # Copies of 1 MB, then of 32 KB, until D: holds no more.
         setup={"M.BIN": bytes(range(256)) * 4096, "S.BIN": bytes(32 << 10), "x.txt": b"x\n", "X.txt": b"X\n"},
         args=["--only-output", "FOR %%I IN (A B C D E F G H I J K L M N O P Q) DO COPY M.BIN D:\\M%%I\n"
               "FOR %%I IN (A B C D E F G H I J K L M N O P Q R S T U V W X Y Z 0 1 2 3 4 5) DO COPY S.BIN"
               " D:\\S%%I\nECHO dos> X.TXT"],
         changes={"X.TXT.dos-conflict": b"dos\r\n"}, status=121,
         err=[r"X.TXT: DOS made it, but the host's X.txt, x.txt there were left out of C:",
              r"the DOS disk D: filled up", r"kept beside the host's \(the command's status: \d+\)\n$"]),
    dict(name="a rewritten file keeps its mode, owner, links, attributes and holes; a copy keeps a private mode",
         setup={"P.TXT": b"private\n", "C.TXT": b"copy me\n", "L.TXT": b"linked\n", "S.BIN": Sparse(1 << 20),
                "O.TXT": b"other's\n", "A.TXT": Dated(b"untouched\n", OLD_TIME), "X.TXT": b"attr\n"},
         prepare=prepare_keeps,
         # A move as COPY and DEL leaves the disk as REN does (FreeCOM's REN
         # says "rename: Unknown error" on the Enhanced DR-DOS kernel).
         args=["--only-output", "COPY P.TXT Q.TXT\nDEL P.TXT\nCOPY C.TXT D.TXT\nECHO new> L.TXT\nECHO x>> S.BIN\n"
               "ECHO dos> O.TXT\nECHO dos> X.TXT"],
         changes={"P.TXT": None, "Q.TXT": b"private\n", "D.TXT": b"copy me\n", "L.TXT": b"new\r\n",
                  "L2.TXT": b"new\r\n", "S.BIN": bytes(1 << 20) + b"x\r\n", "O.TXT": b"dos\r\n",
                  "X.TXT": b"dos\r\n"},
         status=0, err=[r"^$"], check=check_keeps),
    dict(name="more top-level names than C:'s root holds: refused before anything runs",
         setup={"F%03d.TXT" % n: b"" for n in range(600)}, args=["ECHO never"], changes={}, status=2,
         err=[r"^tarn-run: {MOUNT} holds 600 files and folders DOS can take at its top, \d+ more than the \d+ that"
              r" the root directory of C: holds on \S+\n$"]),
    dict(name="a folder over C:'s size only through what its folders' entries take: refused before anything runs",
         setup=lambda dos: dict({"SUB/F%04d.TXT" % n: b"" for n in range(3000)},
                                HUGE=Sparse(just_over(dos.folder_capacity(), 3000))),
         args=["ECHO never"], changes={}, status=2,
         err=[r"^tarn-run: {MOUNT} takes [0-9.]+ MB on a DOS disk, 0.0 MB more than the [0-9.]+ MB that C: holds"
              r" on \S+\n$"]),
    dict(name="a folder larger than C: holds: refused before anything is copied",
         setup={"HUGE.BIN": Sparse(300 << 20), "F.TXT": b"f\n"}, args=["ECHO never"], changes={}, status=2,
         err=[r"^tarn-run: {MOUNT} takes 314.6 MB on a DOS disk, [0-9.]+ MB more than the [0-9.]+ MB that C: holds"
              r" on \S+\n$"]),
]


def make(folder, setup, build, outside):
    for path, value in setup.items():
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if value == DIR:
            os.makedirs(target, exist_ok=True)
        elif value == FIFO:
            os.mkfifo(target)
        elif value == SOCKET:
            listener = socket.socket(socket.AF_UNIX)
            listener.bind(target)
            listener.close()
        elif isinstance(value, Link):
            os.symlink(value.target.replace(OUTSIDE, outside), target)
        elif isinstance(value, Sparse):
            with open(target, "wb") as f:
                f.truncate(value.size)
        elif os.path.basename(path) in ("SLEEP.COM", "SETNAME.COM"):
            shutil.copy(os.path.join(build, "dos-tools", os.path.basename(path)), target)
        else:
            data = value.data if isinstance(value, Dated) else value
            with open(target, "wb") as f:
                f.write(data)
            if isinstance(value, Dated):
                os.utime(target, (value.mtime, value.mtime))
            if path == "ro.txt":
                os.chmod(target, 0o444)


def snapshot(folder):
    """Every entry under folder: kind, bytes, time and permissions."""
    found = {}
    for parent, folders, names in os.walk(folder):
        for name in folders + names:
            path = os.path.join(parent, name)
            status = os.lstat(path)
            rel = os.path.relpath(path, folder)
            if stat.S_ISLNK(status.st_mode):
                found[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(status.st_mode):
                found[rel] = (DIR, stat.S_IMODE(status.st_mode))
            elif stat.S_ISREG(status.st_mode):
                found[rel] = ("file", read_quietly(path), status.st_mtime_ns, stat.S_IMODE(status.st_mode),
                              status.st_uid, status.st_gid)
            else:
                found[rel] = ("special", stat.S_IFMT(status.st_mode), stat.S_IMODE(status.st_mode))
    return found


def read_quietly(path):
    """A file's bytes, its access time left as it was where we own it."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NOATIME)
    except PermissionError:
        descriptor = os.open(path, os.O_RDONLY)
    with os.fdopen(descriptor, "rb") as f:
        return f.read()


def wait_for_machine(temp, deadline):
    """Until a QEMU or DOSBox of the run (its files in temp) runs."""
    while time.monotonic() < deadline:
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    words = f.read().split(b"\0")
                    if any(b"qemu-system" in word or os.path.basename(word) == b"dosbox" and following == b"-conf"
                           for word, following in zip(words, words[1:])):
                        with open("/proc/%s/environ" % pid, "rb") as e:
                            if temp.encode() in e.read():
                                return True
            except OSError:
                continue
        time.sleep(0.02)
    return False


def edit(folder, edits):
    for path, data in edits.items():
        target = os.path.join(folder, path)
        if data is None:
            os.remove(target)
        else:
            with open(target, "wb") as f:
                f.write(data)


def compare(before, after, row, began, ended):
    problems = []
    changes, times = row.get("changes", {}), row.get("times", {})
    for rel in sorted(set(before) | set(after)):
        old, new = before.get(rel), after.get(rel)
        if rel not in changes:
            if old != new:
                problems.append("%s: %s, not as it was (%s)" % (rel, brief(new), brief(old)))
            continue
        want = changes[rel]
        if want is None:
            if new is not None:
                problems.append("%s is still there" % rel)
        elif want == DIR:
            if not new or new[0] != DIR:
                problems.append("%s is not a folder: %s" % (rel, brief(new)))
        elif not new or new[0] != "file" or not holds(new[1], want):
            problems.append("%s holds %s, not %s" % (rel, brief(new), repr(want)[:80]))
        else:
            if old is not None and old[0] == "file" and new[3] != old[3]:
                problems.append("%s: permissions %o, not %o" % (rel, new[3], old[3]))
            mtime = new[2] / 1e9
            low, high = CLOCK_OFFSET
            if times.get(rel) == NOW and not began + low - 4 <= mtime <= ended + high + 2:
                problems.append("%s: time %s, not the run's" % (rel, time.ctime(mtime)))
            elif isinstance(times.get(rel), float) and mtime != times[rel]:
                problems.append("%s: time %s, not %s" % (rel, time.ctime(mtime), time.ctime(times[rel])))
    return problems


def holds(data, want):
    return want.fullmatch(data) is not None if isinstance(want, re.Pattern) else data == want


def brief(entry):
    if entry is None:
        return "gone"
    return repr(entry[:2])[:80] + (" at %s" % time.ctime(entry[2] / 1e9) if entry[0] == "file" else "")


# How far DOS's clock is from the host's, as (least, most) seconds: a file
# DOS makes carries DOS's time, and a DOS's clock may be hours off (MS-DOS
# 4.00 late in the day: at 22:18 it stamped a new file 00:27). A probe run
# just before the rows measures it.
CLOCK_OFFSET = (0, 0)


def dos_clock_offset(build, name):
    """The offset of DOS's clock from the host's, from a file that a run of
    tarn-run makes: (least, most) seconds, the run's length apart."""
    case = tempfile.mkdtemp(prefix="tarn-run-folder-clock-")
    try:
        began = time.time()
        subprocess.run([TARN_RUN, *suite.no_sandbox(),
                        "--machine", name, "--mount", case, "ECHO x>T.TXT"], capture_output=True,
                       timeout=300)
        ended = time.time()
        made = os.stat(os.path.join(case, "T.TXT")).st_mtime
        return made - ended, made - began
    finally:
        shutil.rmtree(case)


def run_row(build, name, row):
    case = tempfile.mkdtemp(prefix="tarn-run-folder-")
    try:
        mount, temp, outside = (os.path.join(case, n) for n in ("c", "tmp", "outside"))
        for folder in (mount, temp, outside):
            os.mkdir(folder)
        with open(os.path.join(outside, "O.TXT"), "wb") as f:
            f.write(b"outside\n")
        dos = machine.get(name, build, suite.sandboxed())
        setup = row["setup"](dos) if callable(row["setup"]) else row["setup"]
        make(mount, setup, build, outside)
        if "prepare" in row:
            row["prepare"](mount)
        outside_before = snapshot(outside)
        given = os.path.join(mount, row["mount"]) if "mount" in row else mount
        command = [TARN_RUN, *suite.no_sandbox(), "--machine", name, "--mount", given] + row["args"]
        if row.get("read_only"):
            command = ["unshare", "-m", "sh", "-c", 'mount --bind -o ro "$0" "$0" && exec "$@"', mount] + command
        before = snapshot(mount)
        began = time.time()
        run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=dict(os.environ, TMPDIR=temp))
        problems = []
        if "during" in row:
            if wait_for_machine(temp, time.monotonic() + 60):
                if callable(row["during"]):
                    row["during"](mount)
                else:
                    edit(mount, row["during"])
                before = snapshot(mount)
            else:
                problems.append("the machine never ran")
        out, err = run.communicate(timeout=300)
        ended = time.time()
        out, err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
        if run.returncode != row["status"]:
            problems.append("status %d, not %d" % (run.returncode, row["status"]))
        for what, text, patterns in (("output", out, row.get("out", [])), ("standard error", err, row.get("err", []))):
            for pattern in patterns:
                first = "\n" if dos.blank_line_first else ""
                pattern = pattern.replace("{MOUNT}", re.escape(given)).replace("{CASE}", re.escape(mount))
                if not re.search(pattern.replace("{FIRST}", first), text):
                    problems.append("%s does not match %r: %r" % (what, pattern, text[-600:]))
        problems += ["the output holds %r" % text for text in row.get("lacks", []) if text in out]
        changes = row["changes"](dos) if callable(row.get("changes")) else row.get("changes", {})
        problems += compare(before, snapshot(mount), dict(row, changes=changes), began, ended)
        if snapshot(outside) != outside_before:
            problems.append("the folder outside changed")
        for path in row.get("absent", []):
            if os.path.lexists(path):
                problems.append("%s was made outside the folder" % path)
                os.remove(path)
        if "check" in row:
            try:
                problems += row["check"](mount)
            except KeyError as missing:
                problems.append("%s is missing" % missing)
        if os.listdir(temp):
            problems.append("left in the temporary folder: %s" % os.listdir(temp))
        return problems
    finally:
        subprocess.run(["chmod", "-R", "u+w", case])
        shutil.rmtree(case)


# tarn-run with a signal to itself as the carry-back writes its first file
# (SIGNAL, a number, in the environment): it comes at that exact moment,
# whatever the machine's load.
SIGNALLED_TARN_RUN = """
import os, signal, sys
sys.argv[0] = "tarn-run"
import tarn_run
from tarnrun import folder_changes as carry_back
replace = carry_back.CarryBack.replace
def signalled(self, host, source, status, mode):
    if int(os.environ["SIGNAL"]) == signal.SIGKILL:
        # Killed outright half-way through the temporary file.
        real = carry_back.copy_data
        def half(source, descriptor, holes):
            os.write(descriptor, b"half")
            os.kill(os.getpid(), signal.SIGKILL)
        carry_back.copy_data = half
    else:
        os.kill(os.getpid(), int(os.environ["SIGNAL"]))
    carry_back.CarryBack.replace = replace
    return replace(self, host, source, status, mode)
carry_back.CarryBack.replace = signalled
sys.exit(tarn_run.main())
"""


def signalled_carry_back(build, name):
    """SIGINT while DOS's large files are written into the folder: the
    carry-back finishes first, no file is left half-written, the status
    (117) differs from a signal during the command, and tarn-run says what
    was done. SIGKILL there leaves a temporary file, which the next run
    removes."""
    case = tempfile.mkdtemp(prefix="tarn-run-folder-")
    try:
        mount, temp = os.path.join(case, "c"), os.path.join(case, "tmp")
        os.mkdir(mount)
        os.mkdir(temp)
        big = bytes(range(256)) * 24000
        with open(os.path.join(mount, "BIG.BIN"), "wb") as f:
            f.write(big)

        def run(signum, command):
            return subprocess.run(["python3", "-B", "-c", SIGNALLED_TARN_RUN, *suite.no_sandbox(), "--machine", name, "--mount", mount, "--only-output", command],
                                  capture_output=True, env=dict(os.environ, TMPDIR=temp, SIGNAL=str(signum),
                                                                PYTHONPATH=TARN_RUN_MODULES),
                                  timeout=300)
        problems = []
        done = run(signal.SIGINT, "COPY BIG.BIN A.BIN\nCOPY BIG.BIN B.BIN\nCOPY BIG.BIN C.BIN")
        said = done.stderr.decode(errors="replace")
        if done.returncode != 117:
            problems.append("SIGINT: status %d, not 117: %r" % (done.returncode, said[-300:]))
        if not re.search(r"^tarn-run: SIGINT came while DOS's changes were carried back into the folder; they were"
                         r" carried back whole first, and tarn-run stopped there\n$", said):
            problems.append("SIGINT: standard error is %r" % said)
        names = sorted(os.listdir(mount))
        if names != ["A.BIN", "B.BIN", "BIG.BIN", "C.BIN"]:
            problems.append("SIGINT: the folder holds %s" % names)
        for n in names:
            with open(os.path.join(mount, n), "rb") as f:
                if f.read() != big:
                    problems.append("SIGINT: %s is not whole" % n)

        killed = run(signal.SIGKILL, "COPY BIG.BIN D.BIN")
        left = sorted(n for n in os.listdir(mount) if ".tarn-run." in n)
        if killed.returncode != -signal.SIGKILL or len(left) != 1:
            problems.append("SIGKILL: status %d, temporary files %s" % (killed.returncode, left))
        after = subprocess.run([TARN_RUN, *suite.no_sandbox(),
                                "--mount", case, "--only-output", "ECHO later"], capture_output=True,
                               env=dict(os.environ, TMPDIR=temp), timeout=300)
        names = sorted(os.listdir(mount))
        if names != ["A.BIN", "B.BIN", "BIG.BIN", "C.BIN"]:
            problems.append("SIGKILL: after the next run the folder holds %s (%r)" % (names, after.stderr[-300:]))
        return problems
    finally:
        shutil.rmtree(case)


# DOS make and NASM, from the real-DOS folder's TOOLS: a build, a build
# after an edit on the host, and a build with nothing changed.
BUILD_TOOLS = ["MAKE.EXE", "NASM.EXE", "CWSDPMI.EXE"]
MAKEFILE = b"A.COM: A.ASM\r\n\tNASM -f bin -o A.COM A.ASM\r\n"


def program_source(word):
    return b"org 100h\r\nmov ah, 9\r\nmov dx, text\r\nint 21h\r\nret\r\ntext db '%s', 13, 10, '$'\r\n" % word


def build_tools_missing():
    """Why the incremental build cannot run here, or None."""
    tools = os.path.join(machine.realdos_folder(), "TOOLS")
    missing = [name for name in BUILD_TOOLS if not os.path.isfile(os.path.join(tools, name))]
    return "%s not in %s" % (", ".join(missing), tools) if missing else None


def incremental_build(build, name):
    """make rebuilds what the host changed, and nothing else: DOS sees the
    host's times, and what DOS wrote comes back with a time after them."""
    case = tempfile.mkdtemp(prefix="tarn-run-folder-make-")
    try:
        mount, temp = os.path.join(case, "c"), os.path.join(case, "tmp")
        os.makedirs(os.path.join(mount, "TOOLS"))
        os.mkdir(temp)
        for tool in BUILD_TOOLS:
            shutil.copy(os.path.join(machine.realdos_folder(), "TOOLS", tool), os.path.join(mount, "TOOLS"))
        make(mount, {"MAKEFILE": Dated(MAKEFILE, OLD_TIME), "A.ASM": Dated(program_source(b"one"), OLD_TIME)},
             build, None)
        program = os.path.join(mount, "A.COM")

        def run():
            done = subprocess.run([TARN_RUN, *suite.no_sandbox(), "--machine", name, "--mount", mount,
                                   "--only-output", "PATH C:\\TOOLS\nMAKE\nA"], capture_output=True,
                                  env=dict(os.environ, TMPDIR=temp), timeout=300)
            return done.returncode, done.stdout.decode("cp437", "replace"), done.stderr.decode(errors="replace")

        problems = []
        status, out, err = run()
        if status != 0 or "one" not in out or not os.path.isfile(program):
            return ["the first build: status %d, %r, %r" % (status, out[-300:], err[-300:])]
        # An edit on the host after the build (whose time is DOS's clock's
        # on a real kernel), and the next build after the edit: a program
        # that NASM writes in the same two seconds as the edit is as old
        # as its source.
        edited = max(time.time(), os.stat(program).st_mtime) + 2
        make(mount, {"A.ASM": Dated(program_source(b"two"), edited)}, build, None)
        time.sleep(max(0, edited + 2 - time.time()))
        status, out, err = run()
        if status != 0 or "NASM" not in out or "two" not in out:
            problems.append("the build after the edit: status %d, %r, %r" % (status, out[-300:], err[-300:]))
        before = snapshot(mount)
        status, out, err = run()
        if status != 0 or "up to date" not in out or "two" not in out:
            problems.append("the build with nothing changed: status %d, %r, %r" % (status, out[-300:], err[-300:]))
        if snapshot(mount) != before:
            problems.append("the build with nothing changed changed the folder")
        return problems
    finally:
        shutil.rmtree(case)


def main():
    options, build, dos = suite.for_suite(__doc__.split("\n\n")[0])
    os.environ["TARN_RUN_BUILD"] = build  # tarn-run runs the build this suite was given
    global CLOCK_OFFSET
    CLOCK_OFFSET = dos_clock_offset(build, options.machine)
    rows = [row for row in ROWS if row.get("machine", lambda m: True)(dos)]
    checks = [(row["name"], lambda row=row: run_row(build, options.machine, row)) for row in rows]
    checks.append(("a signal during the carry-back", lambda: signalled_carry_back(build, options.machine)))
    rows.append({})
    # DJGPP's make stops at once with a page fault on MS-DOS 4.00.
    title = "DOS make rebuilds what the host edited, and nothing when nothing changed"
    missing = build_tools_missing() if dos.family != "MS-DOS 4.00" else "DJGPP's make does not run on MS-DOS 4.00"
    if missing:
        print("SKIP %s: %s" % (title, missing))
    else:
        checks.append((title, lambda: incremental_build(build, options.machine)))
        rows.append({})
    for title, check in parallel_runs.checks(build, options.machine):
        checks.append((title, check))
        rows.append({})
    only = os.environ.get("TARN_RUN_CASES")
    can_unshare = subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0
    results = []
    for (title, check), row in zip(checks, rows):
        if only and only not in title:
            continue
        if row.get("read_only") and not can_unshare:
            print("SKIP %s: a read-only mount needs unshare -m, which is not allowed here" % title)
            continue
        results.append((title, check()))
    return suite.report(results, tempfile.mkdtemp(prefix="tarn-run-folder-report-"), options.keep)


if __name__ == "__main__":
    sys.exit(main())
