#!/usr/bin/env python3
"""tarn-run as a person runs it, each row one run through the helper in
DOSBox: the exit status, standard output and standard error exactly, and
that nothing is left behind (the temporary folder empty, the mounted folder
holding only what the row says).

    tarn_run_cases.py SOURCE_DIR BUILD_DIR

Exits 77 (skipped) when dosbox is not installed."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

# An .EXE header asking for more memory than DOS has: DOS refuses to load
# it only after the helper has given up its memory (helper status 255).
HUNGRY_EXE = struct.pack("<2s12H", b"MZ", 0, 1, 0, 2, 0xFFFF, 0xFFFF, 0, 0x100, 0, 0, 0, 0x1C).ljust(512, b"\0")
EXITCODE = "EXITCODE.COM"  # a setup value: copied from the build's DOS tools
DIR = "DIR"  # a setup value: an empty folder


def echo(directory, command):
    """The helper's echo lines as tarn-run prints them."""
    return "> cd %s\n> %s\n\n" % (directory, command)


def ran(command):
    """The output of a command run in C:\\ by DOSBox's shell, which echoes
    the batch line first."""
    return echo("C:\\", command) + "C:\\>" + command + "\n"


BANNER = ("TARN DOS Command Manager 2.00.009 for Windows 3.1x\n\n"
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
           "     TRQ File               : T:\\TARN.TRQ\n"
           "     Output File            : T:\\TARN.OUT\n"
           "     Batch File             : T:\\TARN.BAT\n")
LONGEST = "ECHO " + "x" * 245  # 250 bytes: with tarn-run's line the field is full

# Row keys: name; args (after --mount; "{REQ}" is the request made from
# request, trq make options); status, out (str, or bytes for --raw) and err
# expected exactly; setup, files and folders put in the mounted folder
# first; leaves, the new files the run leaves there (default none).
ROWS = [
    dict(name="a DOS program's exit code", args=["EXITCODE", "42"], setup={EXITCODE: EXITCODE},
         status=42, out=ran("EXITCODE 42"), err=""),
    dict(name="exit code 255, the ladder's top", args=["EXITCODE 255"], setup={EXITCODE: EXITCODE},
         status=255, out=ran("EXITCODE 255"), err=""),
    dict(name="lines of one command: the last one's exit code, --only-output without the shell's echo",
         args=["--only-output", "EXITCODE 3\nECHO two\n@ECHO three"], setup={EXITCODE: EXITCODE},
         status=3, out="two\nthree\n", err=""),
    dict(name="unknown command", args=["NOSUCH"],
         status=127, out=ran("NOSUCH") + "Illegal command: NOSUCH.\n", err=""),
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
    dict(name="%% for one %", args=["--only-output", "ECHO 50%% done"], status=0, out="50% done\n", err=""),
    dict(name="the longest command", args=["--only-output", LONGEST], status=0, out="x" * 245 + "\n", err=""),
    dict(name="--screen from the helper's start", args=["--screen", "ECHO hi"], status=0,
         out="----- screen -----\n" + BANNER + echo("C:\\", "ECHO hi").rstrip("\n") + "\n----- output -----\n"
         + ran("ECHO hi") + "hi\n", err=""),
    dict(name="--show-data prints the listing", args=["--show-data", "ECHO hi"], status=0,
         out=LISTING + "\n" + ran("ECHO hi") + "hi\n", err=""),
    dict(name="time-out", args=["--timeout", "2", ":L\nGOTO L"], status=124, out="",
         err='tarn-run: stopped after 2 s: the DOS command ":L\\nGOTO L" was still running\n'),
    # A request as a host writes it, run as it is: the status is the
    # command processor's, and its files are where it says.
    dict(name="--request", args=["--request", "{REQ}"], setup={EXITCODE: EXITCODE, "SUB": DIR},
         request=["--command", "EXITCODE 7", "--batch", "C:\\SUB\\B.BAT", "--output", "OUT.TXT"],
         status=0, out=ran("EXITCODE 7"), err="", leaves={"OUT.TXT", "SUB/B.BAT"}),
    dict(name="--request the helper rejects", args=["--request", "{REQ}"], request=["--size", "100"],
         status=1, out="", err="tarn-run: System Error : TRQ file 'T:\\TARN.TRQ' is the wrong size\n"),
    dict(name="--request whose output file cannot be opened", args=["--request", "{REQ}"],
         request=["--output", "C:\\NODIR\\X.OUT"],
         status=125, out="", err="tarn-run: the helper could not open its output file C:\\NODIR\\X.OUT\n"),
    # tarn-run's own refusals: nothing runs.
    dict(name="command too long", args=[LONGEST + "x"], status=2, out="",
         err="tarn-run: the command is 251 bytes in code page 437; at most 250 fit"
             " (the request holds 256, 6 of them tarn-run's exit-code line)\n"),
    dict(name="character code page 437 lacks", args=["ECHO 5 €"], status=2, out="",
         err='tarn-run: the command holds "€" (U+20AC), which code page 437 lacks\n'),
    dict(name="--dir too long", args=["--dir", "C:\\" + "D" * 258, "X"], status=2, out="",
         err="tarn-run: --dir is 261 bytes in code page 437; at most 260 fit\n"),
    dict(name="bad --timeout", args=["--timeout", "abc", "X"], status=2, out="",
         err="tarn-run: --timeout takes a number of seconds, not 'abc'\n"),
    dict(name="unknown option", args=["--frob", "X"], status=2, out="",
         err="tarn-run: unknown option --frob (tarn-run --help lists the options)\n"),
    dict(name="a command and --request", args=["--request", "{REQ}", "ECHO"], request=[], status=2, out="",
         err="tarn-run: a DOS command does not go with --request\n"),
]


def files_under(folder):
    found = set()
    for parent, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(parent, name), folder))
    return found


def run_row(source, build, row):
    """The differences between what the row expects and what happened."""
    case = tempfile.mkdtemp(prefix="tarn-run-case-")
    try:
        mount, temp = os.path.join(case, "c"), os.path.join(case, "tmp")
        os.mkdir(mount)
        os.mkdir(temp)
        for name, value in row.get("setup", {}).items():
            if value == DIR:
                os.mkdir(os.path.join(mount, name))
            elif value == EXITCODE:
                shutil.copy(os.path.join(build, "dos-tools", name), mount)
            else:
                with open(os.path.join(mount, name), "wb") as f:
                    f.write(value)
        before = files_under(mount)
        request = os.path.join(case, "REQ.TRQ")
        if "request" in row:
            subprocess.run([os.path.join(build, "trq"), "make"] + row["request"] + [request], check=True)
        args = [request if arg == "{REQ}" else arg for arg in row["args"]]
        # The temporary folder of the run is the row's own, to see it left empty.
        done = subprocess.run([os.path.join(source, "tarn-run"), "--mount", mount] + args,
                              capture_output=True, env=dict(os.environ, TMPDIR=temp))
        problems = []
        if done.returncode != row["status"]:
            problems.append("status %d, not %d" % (done.returncode, row["status"]))
        out = row["out"] if isinstance(row["out"], bytes) else row["out"].encode()
        if done.stdout != out:
            problems.append("standard output %r, not %r" % (done.stdout, out))
        if done.stderr != row["err"].encode():
            problems.append("standard error %r, not %r" % (done.stderr, row["err"].encode()))
        if os.listdir(temp):
            problems.append("left in the temporary folder: %s" % os.listdir(temp))
        new = files_under(mount) - before
        if new != row.get("leaves", set()):
            problems.append("new in the mounted folder: %s" % sorted(new))
        return problems
    finally:
        shutil.rmtree(case)


def keep_then_request(source, build):
    """--keep keeps the request, batch file, output file and log; the kept
    request runs again with --request, its exit-code line and all."""
    case = tempfile.mkdtemp(prefix="tarn-run-case-")
    try:
        tarn_run = [os.path.join(source, "tarn-run"), "--mount", case]
        shutil.copy(os.path.join(build, "dos-tools", EXITCODE), case)
        keep = os.path.join(case, "KEPT")
        first = subprocess.run(tarn_run + ["--keep", keep, "EXITCODE 5"], capture_output=True)
        kept = sorted(os.listdir(keep)) if os.path.isdir(keep) else []
        again = subprocess.run(tarn_run + ["--request", os.path.join(keep, "TARN.TRQ")], capture_output=True)
        problems = []
        if first.returncode != 5 or again.returncode != 5:
            problems.append("statuses %d and %d, not 5 and 5" % (first.returncode, again.returncode))
        if kept != ["TARN.BAT", "TARN.OUT", "TARN.TRQ", "_DOSBOX.LOG"]:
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
    if not done.stdout.endswith("processor's own, 0 for DOSBox's.\n"):
        problems.append("ends with %r" % done.stdout[-80:])
    for text in ["write %% for one %", "124", "125", "126", "127"]:
        if text not in done.stdout:
            problems.append("does not say %r" % text)
    return problems


def main():
    if len(sys.argv) != 3:
        print("usage: tarn_run_cases.py SOURCE_DIR BUILD_DIR", file=sys.stderr)
        return 2
    source, build = (os.path.abspath(arg) for arg in sys.argv[1:])
    if not shutil.which("dosbox"):
        print("dosbox is not installed (apt-get install -y dosbox): skipped")
        return 77
    checks = [(row["name"], lambda row=row: run_row(source, build, row)) for row in ROWS]
    checks += [("--keep, then --request of what it kept", lambda: keep_then_request(source, build)),
               ("--help", lambda: help_text(source, build))]
    passed = failed = 0
    for name, check in checks:
        problems = check()
        if problems:
            failed += 1
            print("FAIL %s: %s" % (name, "; ".join(problems)))
        else:
            passed += 1
            print("PASS %s" % name)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
