#!/usr/bin/env python3
"""tarn-run --tools DIR on a DOS machine: a toolchain folder outside the
project as a drive of its own, first on PATH, that DOS cannot change.
Each row is one or more runs of tarn-run, the folder changed between
them where the row says; after every run the toolchain folder must be
byte for byte, time for time, what the row made it (tarn-run never
writes it).

    tools_cases.py BUILD_DIR --machine NAME [--keep]

The disks' cache (XDG_CACHE_HOME) is a folder of the suite's own. Exits
77 (skipped) when the machine cannot run here. TARN_RUN_CASES=TEXT runs
only the rows whose name holds TEXT."""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TARN_RUN = os.path.join(HERE, "..", "..", "..", "tarn-run")

import dosmachine as machine
import suite


def printer(text, code=0):
    """A .COM that prints text (int 21h AH=09h) and exits with code."""
    return bytes([0xB4, 0x09, 0xBA, 0x0C, 0x01, 0xCD, 0x21, 0xB8, code, 0x4C, 0xCD, 0x21]) + text + b"\r\n$"


def crlf(text):
    return text.replace("\n", "\r\n").encode("latin-1")


# A project of two units that NASM assembles apart and COPY /B joins: the
# program prints the message that the second unit holds, 32 bytes in.
MAKEFILE = crlf("""all: TWO.COM
\tTWO

%.BIN: %.ASM
\tnasm -f bin -o $@ $<

TWO.COM: START.BIN TEXT.BIN
\tcopy /b START.BIN+TEXT.BIN TWO.COM
""")
PROJECT = {"MAKEFILE": MAKEFILE,
           "START.ASM": crlf("org 100h\nmov dx, 100h + 32\nmov ah, 9\nint 21h\nmov ax, 4c00h\nint 21h\n"
                             "times 32 - ($ - $$) nop\n"),
           "TEXT.ASM": crlf("db 'built from two units', 13, 10, '$'\n")}
# From the real-DOS files' TOOLS (scripts/realdos-files): DJGPP's make and
# NASM in BIN, their DPMI host CWSDPMI at the top.
REAL_TOOLS = {"BIN/MAKE.EXE": "MAKE.EXE", "BIN/NASM.EXE": "NASM.EXE", "CWSDPMI.EXE": "CWSDPMI.EXE"}
DIR = ("an empty folder",)  # in a folder's files


def path_after(dos, *folders):
    """PATH as the machine's shell shows it with these folders first."""
    return "PATH=" + ";".join(list(folders) + ([dos.path] if dos.path else []))


def rows(dos):
    """The rows: name, the toolchain folders' files (tools, a list of
    dicts, each {path: bytes or DIR}), the project's (project), and the
    runs: each (changes to the first toolchain folder before it, its
    arguments, the status, pieces its standard output must hold in order,
    its standard error exactly ("{T0}" the first folder's path))."""
    dropped = ("tarn-run: DOS wrote to E:, the drive of --tools {T0}, which DOS cannot change: its writes there"
               " were dropped and the folder is as it was\n")
    # DOSBox in its sandbox, whose drive is a folder bound read-only,
    # refuses each write as DOS does; elsewhere DOS writes to a throwaway
    # disk, and a line says so.
    refuses = not dos.real_kernel and suite.sandboxed()
    refused = ["Copy failure", "Unable to delete", "Unable to make", "Copy failure"] if refuses else []
    return [
        dict(name="a tool at the top and one in BIN run by name from C:, top first on PATH",
             tools=[{"TOP.COM": printer(b"top of the tools", 3), "BIN/INBIN.COM": printer(b"in BIN"),
                     "BIN/TOP.COM": printer(b"the wrong TOP")}],
             runs=[({}, ["PATH\nINBIN\nTOP"], 3, [path_after(dos, "E:\\", "E:\\BIN"), "in BIN", "top of the tools"],
                    "")]),
        *([dict(name="two toolchain folders: E: and F:, in the order given, on PATH",
                tools=[{"ONE.COM": printer(b"one")}, {"ONE.COM": printer(b"not this one"), "TWO.COM": printer(b"two")}],
                runs=[({}, ["PATH\nONE\nTWO"], 0, [path_after(dos, "E:\\", "F:\\"), "one", "two"], "")])]
          if len(dos.toolchain_drives) > 1 else []),
        dict(name="writes to the tools drive are refused or dropped, the folder unchanged, the next run sees none",
             tools=[{"KEEP.COM": printer(b"kept"), "SUB": DIR}],
             runs=[({}, ["COPY E:\\KEEP.COM E:\\NEW.TXT\nDEL E:\\KEEP.COM\nMD E:\\MADE\nCOPY E:\\KEEP.COM E:\\SUB\\K.COM"], None,
                    refused, "" if refuses else dropped),
                   ({}, ["IF EXIST E:\\NEW.TXT ECHO NEWFILE\nIF EXIST E:\\MADE\\NUL ECHO MADEDIR\n"
                         "IF EXIST E:\\SUB\\K.COM ECHO COPIED\nKEEP"], 0, ["kept"], "")]),
        dict(name="a second run after the folder changed sees the change; an unchanged one the same",
             tools=[{"DATA.TXT": b"first\r\n", "OLD.COM": printer(b"old")}],
             runs=[({}, ["TYPE E:\\DATA.TXT\nOLD"], 0, ["first", "old"], ""),
                   ({"DATA.TXT": b"second, longer\r\n", "OLD.COM": None, "NEW.COM": printer(b"new")},
                    ["TYPE E:\\DATA.TXT\nNEW\nIF EXIST E:\\OLD.COM ECHO stale"], 0, ["second, longer", "new"], ""),
                   ({}, ["TYPE E:\\DATA.TXT"], 0, ["second, longer"], "")]),
        *([dict(name="DOSBox without its sandbox: writes go to a copy, dropped, said",
                tools=[{"KEEP.COM": printer(b"kept")}],
                runs=[({}, ["--no-sandbox", "COPY E:\\KEEP.COM E:\\NEW.TXT\nDEL E:\\KEEP.COM"], None, [], dropped),
                      ({}, ["--no-sandbox", "IF EXIST E:\\NEW.TXT ECHO NEWFILE\nKEEP"], 0, ["kept"], "")])]
          if not dos.real_kernel else []),
        # The same survey as C:'s: what DOS cannot hold stays out, named.
        dict(name="names DOS cannot hold stay off the tools drive, named",
             tools=[{"longname.text": b"x", "readme.txt": b"a", "README.TXT": b"b", "OK.COM": printer(b"ok")}],
             runs=[({}, ["OK\nIF EXIST E:\\OK.COM ECHO OKTHERE\nIF EXIST E:\\README.TXT ECHO wrong"], 0,
                    ["ok", "OKTHERE"],
                    "tarn-run: not on E: and left as it is (not an 8.3 name): longname.text\n"
                    "tarn-run: not on E: and left as it is (the same DOS name as another name there): README.TXT,"
                    " readme.txt\n")]),
        # DJGPP's make stops at once with a page fault on MS-DOS 4.00
        # (the toolchains suite): there the batch does make's work.
        dict(name="a DOS make and NASM from a --tools folder build a project of two units",
             tools=[REAL_TOOLS], project=PROJECT, real_tools=True,
             runs=[({}, ["MAKE"], 0, ["nasm -f bin -o START.BIN START.ASM", "nasm -f bin -o TEXT.BIN TEXT.ASM",
                                      "built from two units"], "")]
             if dos.family != "MS-DOS 4.00" else
             [({}, ["NASM -f bin -o START.BIN START.ASM\nNASM -f bin -o TEXT.BIN TEXT.ASM\n"
                    "COPY /B START.BIN+TEXT.BIN TWO.COM > NUL\nTWO"], 0, ["built from two units"], "")]),
    ]


def put(folder, files):
    """Writes files into folder: bytes, DIR for a folder, None to remove,
    a name of the real-DOS TOOLS (a str) for that tool's copy."""
    for path, data in files.items():
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if data is DIR:
            os.makedirs(target, exist_ok=True)
        elif data is None:
            os.remove(target)
        elif isinstance(data, str):
            shutil.copy(os.path.join(machine.realdos_folder(), "TOOLS", data), target)
        else:
            with open(target, "wb") as file:
                file.write(data)


def tree(folder):
    """Every name under folder with its kind, mode, size, times and
    content hash."""
    seen = []
    for parent, folders, names in os.walk(folder):
        for name in sorted(folders + names):
            path = os.path.join(parent, name)
            status = os.lstat(path)
            content = b""
            if os.path.isfile(path):
                with open(path, "rb") as file:
                    content = hashlib.sha256(file.read()).digest()
            seen.append((os.path.relpath(path, folder), status.st_mode, status.st_size, status.st_mtime_ns,
                         status.st_ctime_ns, content))
    return seen


def run_row(build, name, row):
    case = tempfile.mkdtemp(prefix="tarn-run-tools-")
    try:
        project, temp = os.path.join(case, "project"), os.path.join(case, "tmp")
        os.mkdir(project)
        os.mkdir(temp)
        put(project, row.get("project", {}))
        folders = []
        for number, files in enumerate(row["tools"]):
            folder = os.path.join(case, "tools%d" % number)
            os.mkdir(folder)
            put(folder, files)
            folders.append(folder)
        env = dict(os.environ, TMPDIR=temp, XDG_CACHE_HOME=CACHE)
        problems = []
        for number, (changes, args, status, pieces, err) in enumerate(row["runs"], 1):
            if changes:
                # Within FAT's two seconds a change of size alone tells.
                time.sleep(0.01)
                put(folders[0], changes)
            before = tree(folders[0]) if folders else None
            tools = [argument for folder in folders for argument in ("--tools", folder)]
            done = subprocess.run([TARN_RUN, *suite.no_sandbox(), "--machine", name, "--mount", project, *tools,
                                   "--only-output", "--no-stream", *args], capture_output=True, env=env, timeout=600)
            out, got_err = done.stdout.decode("cp437", "replace"), done.stderr.decode(errors="replace")
            expected_err = err.replace("{T0}", folders[0] if folders else "")
            said = "run %d: status %d, out %r, err %r" % (number, done.returncode, out[-400:], got_err[-400:])
            if status is not None and done.returncode != status:
                problems.append(said + ": status %d expected" % status)
            elif not suite.in_order(out, pieces):
                problems.append(said + ": %r expected in order" % pieces)
            elif got_err != expected_err:
                problems.append(said + ": err %r expected" % expected_err)
            for unwanted in ("NEWFILE", "MADEDIR", "COPIED", "stale", "wrong", "not this one"):
                if unwanted in out:
                    problems.append(said + ": %r shows" % unwanted)
            if tree(folders[0]) != before:
                problems.append("run %d changed the toolchain folder" % number)
        return problems
    finally:
        shutil.rmtree(case)


def two_at_once(build, name):
    """Two runs at once with one folder and an empty cache: each runs a
    tool from the drive, and the cache holds one drive of it, whole."""
    case = tempfile.mkdtemp(prefix="tarn-run-tools-twice-")
    try:
        folder, cache = os.path.join(case, "tools"), os.path.join(case, "cache")
        put(folder, {"BIN/BOTH.COM": printer(b"both ran"), "BIG.DAT": bytes(8 << 20)})
        runs = []
        for number in range(2):
            project = os.path.join(case, "project%d" % number)
            os.mkdir(project)
            runs.append(subprocess.Popen([TARN_RUN, *suite.no_sandbox(), "--machine", name, "--mount", project,
                                          "--tools", folder, "--only-output", "--no-stream", "BOTH"],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         env=dict(os.environ, XDG_CACHE_HOME=cache)))
        problems = []
        for number, run in enumerate(runs, 1):
            out, err = run.communicate(timeout=600)
            if run.returncode != 0 or out.strip() != b"both ran" or err:
                problems.append("run %d: status %d, out %r, err %r" % (number, run.returncode, out, err[-300:]))
        kept = sorted(os.listdir(os.path.join(cache, "tarn", "tools-disks")))
        if len([entry for entry in kept if not entry.endswith(".lock")]) != 1:
            problems.append("the cache holds %s, not one drive" % kept)
        return problems
    finally:
        shutil.rmtree(case)


CACHE = None


def main():
    global CACHE
    options, build, dos = suite.for_suite(__doc__.split("\n\n")[0])
    os.environ["TARN_RUN_BUILD"] = build  # tarn-run runs the build this suite was given
    CACHE = tempfile.mkdtemp(prefix="tarn-run-tools-cache-")
    only = os.environ.get("TARN_RUN_CASES")
    results = []
    for row in rows(dos):
        if only and only not in row["name"]:
            continue
        missing = [tool for tool in REAL_TOOLS.values()
                   if not os.path.isfile(os.path.join(machine.realdos_folder(), "TOOLS", tool))]
        if row.get("real_tools") and missing:
            print("SKIP %s: %s not in %s" % (row["name"], ", ".join(missing),
                                             os.path.join(machine.realdos_folder(), "TOOLS")))
            continue
        results.append((row["name"], run_row(build, options.machine, row)))
    title = "two runs at once with an empty cache make the drive once, and both run"
    if not (only and only not in title):
        results.append((title, two_at_once(build, options.machine)))
    return suite.report(results, CACHE, options.keep)


if __name__ == "__main__":
    sys.exit(main())
