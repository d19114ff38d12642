"""tarn-runs at the same time in one folder, for folder_cases.py: a host
make -j2 whose rule runs one tarn-run per unit builds what make -j1
builds, and two runs that write one file carry back in turns, the second
with a conflict (121)."""

import os
import shutil
import subprocess
import tempfile

import dosmachine as machine
import suite

HERE = os.path.dirname(os.path.abspath(__file__))
TARN_RUN = os.path.realpath(os.path.join(HERE, "..", "..", "..", "tarn-run"))

# ASM NAME: a tiny "assembler" that runs on every machine, DOSBox on a
# fresh host too: it reads NAME.ASM (up to 32 KB), turns every byte over
# (NOT) and writes NAME.OBJ; exit code 0, or 1 when a file call fails.
ASM = bytes.fromhex(
    "be8100ac3c2074fb4e"                    # si = the command tail, past its spaces
    "bf8b01ac3c207603aaebf8"                # the name up to a space or the CR
    "89fb81eb8b01b82e41abb8534dabc60500"    # source: NAME.ASM; bx = the name's length
    "bf9b0189d9be8b01f3a4b82e4fabb8424aabc60500"  # object: NAME.OBJ
    "b8003dba8b01cd21724289c3"              # open NAME.ASM (AX=3D00h)
    "b43fb90080baab01cd21723489c5b43ecd21"  # read it (AH=3Fh), close it
    "89e9beab01e306f6144649ebf8"            # NOT each byte
    "b43c31c9ba9b01cd21721689c3"            # create NAME.OBJ (AH=3Ch)
    "b44089e9baab01cd217209b43ecd21"        # write (AH=40h), close
    "b8004ccd21b8014ccd21")                 # exit 0; the failure: exit 1

UNITS = ["U%d" % n for n in range(1, 9)]
TOOLS = ["NASM.EXE", "CWSDPMI.EXE"]


def unit_source(n):
    return ("org 100h\r\nmov ax, %d\r\ntimes %d db %d\r\nret\r\n" % (n, 100 + n * 37, n)).encode()


# Each toolchain: the DOS command of make's rule ($* the unit), the file
# it makes of a unit, and the files it needs from the real-DOS folder's
# TOOLS (copied into the project, beside the sources).
TOOLCHAINS = [
    dict(name="ASM.COM", rule="ASM $*", made=".OBJ", tools=[]),
    dict(name="DOS NASM", rule="NASM -f bin -o $*.BIN $*.ASM", made=".BIN", tools=TOOLS),
]


def tools_missing(toolchain):
    """Why the toolchain cannot run here, or None."""
    folder = os.path.join(machine.realdos_folder(), "TOOLS")
    missing = [name for name in toolchain["tools"] if not os.path.isfile(os.path.join(folder, name))]
    return "%s not in %s" % (", ".join(missing), folder) if missing else None


def makefile(toolchain, name):
    objects = " ".join(unit + toolchain["made"] for unit in UNITS)
    return ("all: %s\n%%%s: %%.ASM\n\t@$(TARN) %s --machine %s --only-output %s\n"
            % (objects, toolchain["made"], " ".join(suite.no_sandbox()), name, toolchain["rule"])).encode()


def project(folder, toolchain, name):
    os.mkdir(folder)
    files = {"Makefile": makefile(toolchain, name), "ASM.COM": ASM}
    files.update({unit + ".ASM": unit_source(n) for n, unit in enumerate(UNITS, 1)})
    for path, data in files.items():
        with open(os.path.join(folder, path), "wb") as f:
            f.write(data)
    for tool in toolchain["tools"]:
        shutil.copy(os.path.join(machine.realdos_folder(), "TOOLS", tool), folder)


def contents_before(toolchain):
    """The names in a project before make."""
    return ["Makefile", "ASM.COM"] + [unit + ".ASM" for unit in UNITS] + list(toolchain["tools"])


def contents(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return found


def parallel_make(build, name, toolchain):
    """make -j2 and make -j1 over the same project, each unit through its
    own tarn-run: every object made once, no line on standard error, no
    conflict, and both folders alike."""
    case = tempfile.mkdtemp(prefix="tarn-run-parallel-")
    try:
        temp = os.path.join(case, "tmp")
        os.mkdir(temp)
        problems, made = [], {}
        # The blank line that SvarCOM writes before each command's output.
        first = b"\n" * len(UNITS) if machine.get(name, build, suite.sandboxed()).blank_line_first else b""
        for jobs in ("-j2", "-j1"):
            folder = os.path.join(case, jobs)
            project(folder, toolchain, name)
            done = subprocess.run(["make", jobs, "TARN=" + TARN_RUN], cwd=folder, capture_output=True,
                                  env=dict(os.environ, TMPDIR=temp), timeout=600)
            if done.returncode != 0 or done.stdout != first or done.stderr:
                problems.append("make %s: status %d, %r, %r" % (jobs, done.returncode, done.stdout[-300:],
                                                                done.stderr[-600:]))
            made[jobs] = contents(folder)
            new = sorted(set(made[jobs]) - set(contents_before(toolchain)))
            objects = sorted(unit + toolchain["made"] for unit in UNITS)
            if new != objects:
                problems.append("make %s left %s, not %s" % (jobs, new, objects))
        if made["-j2"] != made["-j1"]:
            differ = sorted(n for n in set(made["-j2"]) | set(made["-j1"])
                            if made["-j2"].get(n) != made["-j1"].get(n))
            problems.append("make -j2 and make -j1 differ in %s" % differ)
        if toolchain["name"] == "ASM.COM":
            for n, unit in enumerate(UNITS, 1):
                if made["-j2"].get(unit + ".OBJ") != bytes(255 - b for b in unit_source(n)):
                    problems.append("%s.OBJ is not its source turned over" % unit)
        if os.listdir(temp):
            problems.append("left in the temporary folder: %s" % os.listdir(temp))
        return problems
    finally:
        shutil.rmtree(case)


# tarn-run that, where the carry-back is about to write DOS's version of a
# file (the host's found as it went in), waits until the other run has
# come to its carry-back too: two runs that end at about the same time
# meet there, whatever the machines' speed. ARRIVED and OTHER name the
# two runs' marks.
MEETING_TARN_RUN = """
import os, sys, time
sys.argv[0] = "tarn-run"
import tarn_run
from tarnrun import folder_changes, pipeline
arrived, other = os.environ["ARRIVED"], os.environ["OTHER"]
carry_back = pipeline.carry_back
def arriving(*args):
    open(arrived, "w").close()
    return carry_back(*args)
pipeline.carry_back = arriving
replace = folder_changes.CarryBack.replace
def meeting(*args):
    deadline = time.monotonic() + 240
    while not os.path.exists(other) and time.monotonic() < deadline:
        time.sleep(0.02)
    return replace(*args)
folder_changes.CarryBack.replace = meeting
sys.exit(tarn_run.main())
"""


def same_file_at_once(build, name):
    """Two runs at once that write one file: the first carried back keeps
    its version, the second finds it changed on the host during its run
    (status 121, its version beside); neither is lost."""
    case = tempfile.mkdtemp(prefix="tarn-run-parallel-")
    try:
        mount, temp = os.path.join(case, "c"), os.path.join(case, "tmp")
        os.mkdir(mount)
        os.mkdir(temp)
        with open(os.path.join(mount, "SAME.TXT"), "wb") as f:
            f.write(b"host\r\n")
        marks = [os.path.join(case, "arrived-%d" % n) for n in (1, 2)]
        runs = [subprocess.Popen(["python3", "-B", "-c", MEETING_TARN_RUN,
                                  *suite.no_sandbox(), "--machine", name, "--mount", mount, "--only-output",
                                  "ECHO run %s>SAME.TXT" % "AB"[n - 1]], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=dict(os.environ, TMPDIR=temp, ARRIVED=marks[n - 1], OTHER=marks[2 - n],
                                          PYTHONPATH=os.path.join(os.path.dirname(TARN_RUN), "tools", "tarn-run")))
                for n in (1, 2)]
        ended = [(run.returncode, err.decode(errors="replace"))
                 for run, (out, err) in ((run, run.communicate(timeout=600)) for run in runs)]
        problems = []
        if sorted(status for status, _ in ended) != [0, 121]:
            problems.append("the statuses are %s, not 0 and 121: %r" % ([s for s, _ in ended], ended))
        found = contents(mount)
        versions = sorted(found.values())
        if sorted(found) != ["SAME.TXT", "SAME.TXT.dos-conflict"] or versions != [b"run A\r\n", b"run B\r\n"]:
            problems.append("the folder holds %r" % found)
        second = [err for status, err in ended if status == 121]
        if second and "SAME.TXT: DOS changed it, but it changed on the host during the run" not in second[0]:
            problems.append("the second run says %r" % second[0])
        return problems
    finally:
        shutil.rmtree(case)


def checks(build, name):
    """(title, check) of each case that can run here; the others are
    named as skipped."""
    found = [("two runs at once write one file: the second carried back finds a conflict (121)",
              lambda: same_file_at_once(build, name))]
    for toolchain in TOOLCHAINS:
        title = "make -j2 with a tarn-run per unit (%s) builds what make -j1 builds" % toolchain["name"]
        missing = tools_missing(toolchain)
        if missing:
            print("SKIP %s: %s" % (title, missing))
        else:
            found.append((title, lambda toolchain=toolchain: parallel_make(build, name, toolchain)))
    return found
