#!/usr/bin/env python3
"""The memory the command gets: the block DOS gives the command processor
that TARNDOS.COM starts, against the block it gets when started directly.

    run_memory.py BUILD_DIR [--machine NAME] [--keep]

MEMOUT (tests/dos/tools) writes the size of its own block to standard
output.  As the command processor of a request, what it writes lands in
the output file.  Wrapped here in .EXE headers, it also stands for .EXE
command processors: one that takes all memory, a run of them that each ask
for a little less than all (so that the helper has to grow the block it
got, with the header of the block behind it falling on each paragraph of
the helper's last piece of memory in turn), one loaded high and one with a
Windows header.

Two boots of the DOS machine (tools/tarn-run/dosmachine: DOSBox, the default,
or one of the real DOS machines).  The first measures the largest block (MEMOUT.COM
started directly), which the run of .EXE files is sized from.  The second
runs every case directly and then through the helper, and MEMOUT.COM once
more at the end, and CPUMODE, which must report the processor mode the
machine stands for.  The files of the cases lie in C:\\M, more than a root
directory holds.  What must hold:
  - started in the helper's place: the same block as directly;
  - where the helper has to fall back on staying in memory while the
    command runs (a load-high .EXE, a Windows program, a free block above
    the helper's, DOS 2 where DOSBox's VER SET can make it): the command
    runs, with a smaller block;
  - after all those runs the largest block is what it was at the start.

Exit status 77 (skipped) when the machine cannot run here, 1 when a case
fails.
"""

import os
import re
import shutil
import sys
import tempfile

import dosmachine as machines
import suite
from dosmachine import trq_file
from exe_image import PARAGRAPH, asking, exe
# How far below all memory the run of .EXE sizes goes, in paragraphs: past
# the helper's last block (its resident region and the environment).
SWEEP = 160


def memory(path):
    """The MEM: figure in a file, or None."""
    try:
        with open(path, "rb") as f:
            found = re.search(rb"MEM:(\d+)\r\n", f.read())
    except OSError:
        return None
    return int(found.group(1)) if found else None


def boot(machine, work, commands):
    result = machine.run(work, commands, timeout=300)
    if not result.finished:
        print("%s: %s" % (machine.name, result.message))


def main():
    options, build, machine = suite.for_suite("The memory the command gets through the helper.")
    trq = os.path.join(build, "trq")
    work = tempfile.mkdtemp(prefix="tarn-memory-")
    cases_dir = os.path.join(work, "M")
    os.mkdir(cases_dir)
    shutil.copy(os.path.join(build, "TARNDOS.COM"), work)
    for tool in ("MEMOUT", "HOLE", "CPUMODE"):
        shutil.copy(os.path.join(build, "dos-tools", tool + ".COM"), work)
    with open(os.path.join(work, "MEMOUT.COM"), "rb") as f:
        code = f.read()

    boot(machine, work, ["C:\\MEMOUT.COM > C:\\M\\ALL.TXT"])
    largest = memory(os.path.join(cases_dir, "ALL.TXT"))
    if largest is None:
        print("FAIL MEMOUT.COM did not report its block")
        return 1

    # (name, program, in place, how it runs: "" directly from the batch,
    # or a prefix such as HOLE's, and the DOS version in force)
    cases = [("COM", "MEMOUT.COM", True), ("EXEALL", exe(code, 0, 0xFFFF), True),
             ("LOADHIGH", exe(code, 0, 0), False), ("WINDOWS", exe(code, 0, 0xFFFF, windows=True), False)]
    cases += [("A%03d" % j, asking(code, largest // PARAGRAPH - j), True) for j in range(SWEEP)]
    commands = ["C:\\MEMOUT.COM > C:\\M\\BEFORE.TXT"]
    rows = []
    for name, program, in_place in cases:
        if isinstance(program, bytes):
            with open(os.path.join(cases_dir, name + ".EXE"), "wb") as f:
                f.write(program)
            program = "M\\" + name + ".EXE"
        trq_file.program_request(trq, os.path.join(cases_dir, name + ".TRQ"), "C:\\" + program,
                                 "C:\\M\\%s.OUT" % name)
        commands += ["C:\\%s > C:\\M\\%s.DIR" % (program, name), "C:\\TARNDOS C:\\M\\%s.TRQ" % name]
        rows.append((name, "%s directly and through the helper" % program, in_place))
    # Something else at the top of memory, and DOS 2: the helper stays.
    trq_file.program_request(trq, os.path.join(cases_dir, "HOLE.TRQ"), "C:\\MEMOUT.COM", "C:\\M\\HOLE.OUT")
    commands += ["C:\\HOLE C:\\MEMOUT.COM > C:\\M\\HOLE.DIR", "C:\\HOLE C:\\TARNDOS.COM C:\\M\\HOLE.TRQ"]
    rows.append(("HOLE", "a free block above the helper's", False))
    if machine.ver_set:  # its shell's VER SET makes programs see another version
        trq_file.program_request(trq, os.path.join(cases_dir, "DOS2.TRQ"), "C:\\MEMOUT.COM", "C:\\M\\DOS2.OUT")
        commands += ["VER SET 2 11", "C:\\MEMOUT.COM > C:\\M\\DOS2.DIR", "C:\\TARNDOS C:\\M\\DOS2.TRQ",
                     "VER SET 5 0"]
        rows.append(("DOS2", "DOS 2.11", False))
    commands += ["C:\\MEMOUT.COM > C:\\M\\AFTER.TXT", "C:\\CPUMODE C:\\M\\MODE.TXT"]
    boot(machine, work, commands)

    checks = []
    for name, what, in_place in rows:
        direct = memory(os.path.join(cases_dir, name + ".DIR"))
        through = memory(os.path.join(cases_dir, name + ".OUT"))
        if direct is None or through is None:
            problem = "no figure (directly %s, through the helper %s)" % (direct, through)
        elif in_place and through != direct:
            problem = "through the helper %d bytes, directly %d" % (through, direct)
        elif not in_place and not through < direct:
            problem = "the helper should have stayed: %d bytes through it, %d directly" % (through, direct)
        else:
            problem = None
        figure = " (%d bytes%s)" % (through, "" if in_place else " of %d" % direct) if not problem else ""
        checks.append(("%s %s%s" % (name, what, figure), problem or []))
    before, after = memory(os.path.join(cases_dir, "BEFORE.TXT")), memory(os.path.join(cases_dir, "AFTER.TXT"))
    checks.append(("largest block unchanged after %d runs of the helper (first boot %d)" % (len(rows), largest),
                   "before %s, after %s" % (before, after) if before is None or before != after or before != largest
                   else []))
    try:
        with open(os.path.join(cases_dir, "MODE.TXT"), "rb") as f:
            mode = f.read().decode("latin-1").strip()
    except OSError:
        mode = None
    checks.append(("processor mode %s" % machine.cpu_mode,
                   "got %s" % (mode or "(none)") if mode != machine.cpu_mode else []))
    return suite.report(checks, work, options.keep)


if __name__ == "__main__":
    sys.exit(main())
