#!/usr/bin/env python3
"""The start of the command processor in the helper's place under faults
that real DOS shows: a critical error while the program loads, a Ctrl-C
at each moment of the start, a program that needs nearly all memory, and
the upper-memory link on.

    run_faults.py BUILD_DIR [--machine NAME] [--keep]

Each row is one boot of the DOS machine (tools/tarn-run/dosmachine; a fault
that hangs a row then costs only that row).  Every boot loads CTRLC
(tests/dos/tools) first, lists the memory-control-block chain (CHAIN),
runs the helper, and lists the chain again.  What must hold in every row: the boot reaches its end (no hang), no
"Abort, Retry, Fail?" on the console or in the output file, and the chain
the same before and after (no memory lost).  And per row:

  - an unreadable sector (the machine's blkdebug) in an .EXE's relocation
    table, which DOS reads during the load, in place and the plain way
    (loaded high): status 255 and "Unable to load command processor";
    in a .COM's body: no question either (FreeDOS loads the .COM short
    and starts it);
  - a Ctrl-C made pending (CTRLC) when a DOS call of the start returns,
    from the last-fit allocation to the program becoming the current
    process, each call known by the label of the helper's link map that
    it returns to, with BREAK on (only then does DOS stop the current process
    for a pending Ctrl-C on any call; MS-DOS boots with it off), with the
    helper run by ONBREAK, which ends its child on Ctrl-C without the
    batch asking "Terminate batch job?": it reaches
    the program before the program writes anything, and the run ends
    with status 123 (ONBREAK's); the program is never left loaded and
    not started;
  - .EXE programs asking for every size near the largest free block,
    started directly and through the helper: the largest that starts
    through the helper is within the stated margin of the largest that
    starts directly, the margin being S, the block the helper keeps at
    the top of memory while the program loads (its size from the build's
    link map) and its header; the ones that do not start say "not enough
    memory"; once with the machine's environment, once with a 28 KB one;
  - with the upper-memory link on (DOS=UMB; where the machine has upper
    memory): the program gets the same block through the helper as
    directly, and the link is on again afterwards.

Skipped (77) on a machine that cannot make a sector unreadable (DOSBox).
Exit status 1 when a row fails.
"""

import os
import re
import shutil
import struct
import sys
import tempfile

import dosmachine as machines
import suite
from dosmachine import trq_file
from dosmachine.files import read
from exe_image import PARAGRAPH, SPARE, exe

MESSAGE = b"Unable to load command processor"
QUESTION = re.compile(rb"Abort|Fail\?")
# The Ctrl-C moments from the last-fit allocation of S on: where the
# helper's DOS call returns (a label of its link map) and which return
# there, in the order the start makes them.
CTRL_C = [("last_fit_set", 1, "the last-fit strategy set"), ("strategy_restored", 1, "the strategy put back"),
          ("s_made_current", 1, "S the current process"), ("environment_freed", 1, "our environment freed"),
          ("image_freed", 1, "our image freed"), ("load_returned", 1, "the program loaded"),
          ("s_current_again", 1, "S current to close our handles"), ("handle_closed", 1, "our first handle closed"),
          ("program_made_current", 1, "the program the current process"),
          ("handler_put_back", 3, "our parent's int 24h put back")]
# .EXE sizes tried below the largest free block, in paragraphs.
SWEEP = 100
# The 28 KB environment: that many SET lines of 120 bytes.
BIG_ENVIRONMENT = 28 * 1024 // 120


def relocated_exe(code, min_alloc, max_alloc):
    """An .EXE around a tiny-model program whose one relocation entry lies
    in the header's third sector (byte 1024): DOS reads it only during the
    load, after the header's first sector.  It points into the spare bytes
    behind the code."""
    image = code + bytes(SPARE)
    header = bytearray(1536)
    size = len(header) + len(image)
    struct.pack_into("<2s13H", header, 0, b"MZ", size % 512, (size + 511) // 512, 1, len(header) // PARAGRAPH,
                     min_alloc, max_alloc, 0, len(image), 0, 0x100, 0xFFF0, 1024, 0)
    struct.pack_into("<HH", header, 1024, len(code) + 0x100, 0xFFF0)
    return bytes(header) + image


def needing(code, paragraphs):
    """An .EXE that cannot start in less than this many paragraphs, its
    PSP included: its minimum and maximum allocation alike."""
    header = exe(code, 0, 0)
    pages, header_paragraphs = struct.unpack_from("<HxxH", header, 4)
    extra = paragraphs - 0x10 - (pages * 32 - header_paragraphs)
    return exe(code, extra, extra)


def padded_com(code):
    return code + bytes(16384 - len(code))


def symbol(build, name):
    """The address of a global symbol of the helper, from its link map."""
    with open(os.path.join(build, "TARNDOS.COM.map")) as f:
        found = re.search(r"^\s+0x([0-9a-f]+)\s+%s$" % name, f.read(), re.M)
    return int(found.group(1), 16)


def s_margin(build, path):
    """S's paragraphs and its header: the PSP copy, the code and stack that
    run there (up to resident_stack_top) and the path."""
    return (symbol(build, "resident_stack_top") + len(path) + 1 + 15) // 16 + 1


def memory(data):
    found = re.search(rb"MEM:(\d+)\r\n", data or b"")
    return int(found.group(1)) if found else None


class Boot:
    """One boot: the C: and D: folders, the batch, what the run left."""

    def __init__(self, build, machine, work, name, environment=()):
        self.machine, self.name = machine, name
        self.c = os.path.join(work, name, "C")
        self.d = os.path.join(work, name, "D")
        os.makedirs(self.c)
        os.makedirs(self.d)
        shutil.copy(os.path.join(build, "TARNDOS.COM"), self.c)
        for tool in ("CTRLC", "ONBREAK", "CHAIN", "MEMOUT", "UMBLINK"):
            shutil.copy(os.path.join(build, "dos-tools", tool + ".COM"), self.c)
        self.trq = os.path.join(build, "trq")
        self.commands = list(environment) + ["C:\\CTRLC.COM", "C:\\CHAIN.COM > C:\\BEFORE.TXT"]

    def file(self, drive, name, data):
        with open(os.path.join(self.c if drive == "C" else self.d, *name.split("\\")), "wb") as f:
            f.write(data)

    def helper(self, processor, name="R", launcher=""):
        trq_file.program_request(self.trq, os.path.join(self.c, *(name + ".TRQ").split("\\")), processor,
                                 "C:\\%s.OUT" % name)
        self.commands += [launcher + "C:\\TARNDOS.COM C:\\%s.TRQ" % name, "@RC C:\\%s.RC" % name]

    def run(self, **faults):
        self.commands.append("C:\\CHAIN.COM > C:\\AFTER.TXT")
        result = self.machine.run(self.c, self.commands, folders={"D": self.d}, timeout=300, **faults)
        problems = []
        if not result.finished:
            problems.append(result.message)
        console = result.console.encode("latin-1")
        outputs = [read(os.path.join(folder, n)) or b"" for folder, _, names in os.walk(self.c)
                   for n in names if n.endswith(".OUT")]
        if QUESTION.search(console) or any(QUESTION.search(o) for o in outputs):
            problems.append("a critical error asked")
        before, after = read(os.path.join(self.c, "BEFORE.TXT")), read(os.path.join(self.c, "AFTER.TXT"))
        if before is None or before != after:
            problems.append("the chain changed: %r, then %r" % (before, after))
        return problems

    def out(self, name="R"):
        return read(os.path.join(self.c, *(name + ".OUT").split("\\")))

    def status(self, name="R"):
        text = read(os.path.join(self.c, *(name + ".RC").split("\\")))
        return int(text) if text and text.strip().isdigit() else None


def unreadable_rows(build, machine, work, code):
    rows = []
    for name, program, what in [("INPLACE", relocated_exe(code, 0, 0xFFFF), "in place"),
                                ("PLAIN", relocated_exe(code, 0, 0), "the plain way (loaded high)")]:
        boot = Boot(build, machine, work, "BAD" + name)
        boot.file("D", "BAD.EXE", program)
        boot.helper("D:\\BAD.EXE")
        problems = boot.run(unreadable=("D", "BAD.EXE", 1024))
        out = boot.out() or b""
        if boot.status() != 255 or not out.endswith(MESSAGE + b"\r\n"):
            problems.append("status %s, output ends %r" % (boot.status(), out[-60:]))
        rows.append(("unreadable relocation table, " + what, problems))
    boot = Boot(build, machine, work, "BADCOM")
    boot.file("D", "BAD.COM", padded_com(code))
    boot.helper("D:\\BAD.COM")
    problems = boot.run(unreadable=("D", "BAD.COM", 8192))
    if boot.status() not in (0, 255):
        problems.append("status %s" % boot.status())
    rows.append((".COM with an unreadable sector in its body (status %s)" % boot.status(), problems))
    return rows


def ctrl_c_rows(build, machine, work):
    rows = []
    for label, nth, moment in CTRL_C:
        boot = Boot(build, machine, work, "C_%s_%d" % (label, nth))
        boot.commands.append("C:\\CTRLC.COM %04X %d" % (symbol(build, label), nth))
        boot.helper("C:\\MEMOUT.COM", launcher="C:\\ONBREAK.COM ")
        # With BREAK off DOS looks for Ctrl-C only on console calls, and
        # MS-DOS starts with it off: the pending Ctrl-C would wait unseen.
        problems = boot.run(config=["BREAK=ON"])
        if boot.status() != 123 or memory(boot.out()) is not None:
            problems.append("status %s, the program wrote %r" % (boot.status(), memory(boot.out())))
        rows.append(("Ctrl-C pending once %s (%s)" % (moment, label), problems))
    return rows


def shell_config(machine, environment):
    """A shell with room for the environment's SET lines."""
    return [machine.dos.shell_line(32000)] if environment else []


def largest_block(build, machine, work, code, environment):
    """The block an .EXE started from a path as long as the sweep's gets.
    DOS sizes the program's copy of the environment by the path too: one
    paragraph more than the hole CTRLC's freed environment left (MS-DOS,
    28 KB) and the copy lies at the bottom of the largest block instead."""
    boot = Boot(build, machine, work, "LARGEST%d" % len(environment), environment)
    os.mkdir(os.path.join(boot.c, "M"))
    boot.file("C", "M\\A00000.EXE", exe(code, 0, 0xFFFF))
    boot.commands.append("C:\\M\\A00000.EXE > C:\\ALL.TXT")
    problems = boot.run(config=shell_config(machine, environment))
    return memory(read(os.path.join(boot.c, "ALL.TXT"))), problems


def sweep_row(build, machine, work, code, environment, what):
    largest, problems = largest_block(build, machine, work, code, environment)
    if largest is None:
        return [("nearly all memory, %s: MEMOUT reported nothing" % what, problems)]
    boot = Boot(build, machine, work, "SWEEP%d" % len(environment), environment)
    sizes = [largest // PARAGRAPH - j for j in range(-1, SWEEP)]
    # More files than a root directory holds: they lie in C:\\M.
    os.mkdir(os.path.join(boot.c, "M"))
    for size in sizes:
        name = "M\\A%05d" % size
        boot.file("C", name + ".EXE", needing(code, size))
        boot.commands.append("C:\\%s.EXE > C:\\%s.DIR" % (name, name))
        boot.helper("C:\\%s.EXE" % name, name)
    problems = boot.run(config=shell_config(machine, environment))
    direct = [s for s in sizes if memory(read(os.path.join(boot.c, "M", "A%05d.DIR" % s)))]
    through = [s for s in sizes if memory(boot.out("M\\A%05d" % s))]
    refused = [s for s in sizes if s not in through and not (boot.out("M\\A%05d" % s) or b"").endswith(
        MESSAGE + b": not enough memory\r\n")]
    margin = s_margin(build, "C:\\M\\A00000.EXE")
    if not direct or not through:
        problems.append("largest directly %s, through the helper %s" % (direct[:1], through[:1]))
        figures = ""
    else:
        figures = " (largest directly %d paragraphs, through the helper %d: %d less, stated margin %d)" % (
            max(direct), max(through), max(direct) - max(through), margin)
        if max(through) < max(direct) - margin:
            problems.append("more than the margin")
    if refused:
        problems.append("not said as not enough memory: %s" % refused[:5])
    return [("nearly all memory, %s%s" % (what, figures), problems)]


def umb_row(build, machine, work):
    boot = Boot(build, machine, work, "UMB")
    boot.commands += ["C:\\UMBLINK.COM 1 > C:\\LINK1.TXT", "C:\\MEMOUT.COM > C:\\DIRECT.TXT"]
    boot.helper("C:\\MEMOUT.COM")
    boot.commands += ["C:\\UMBLINK.COM > C:\\LINK2.TXT", "C:\\UMBLINK.COM 0 > C:\\LINK3.TXT"]
    problems = boot.run(config=["DOS=UMB"])
    link = read(os.path.join(boot.c, "LINK1.TXT"))
    if link != b"LINK:1\r\n":
        return [("the upper-memory link on: not available here (%r)" % link, [])]
    direct, through = memory(read(os.path.join(boot.c, "DIRECT.TXT"))), memory(boot.out())
    if direct is None or through != direct:
        problems.append("directly %s bytes, through the helper %s" % (direct, through))
    if read(os.path.join(boot.c, "LINK2.TXT")) != b"LINK:1\r\n":
        problems.append("the link afterwards: %r" % read(os.path.join(boot.c, "LINK2.TXT")))
    return [("the upper-memory link on (%s bytes)" % through, problems)]


def main():
    options, build, machine = suite.for_suite("The helper's start under faults on a DOS machine.")
    if not machine.fails_sectors:
        print("%s: skipped: it cannot make a disk sector unreadable" % machine.name)
        return 77
    work = tempfile.mkdtemp(prefix="tarn-faults-")
    with open(os.path.join(build, "dos-tools", "MEMOUT.COM"), "rb") as f:
        code = f.read()
    big = ["SET X%03d=%s" % (i, "X" * 113) for i in range(BIG_ENVIRONMENT)]
    rows = unreadable_rows(build, machine, work, code) + ctrl_c_rows(build, machine, work)
    rows += sweep_row(build, machine, work, code, [], "the machine's environment")
    rows += sweep_row(build, machine, work, code, big, "a 28 KB environment")
    rows += umb_row(build, machine, work)
    return suite.report(rows, work, options.keep)


if __name__ == "__main__":
    sys.exit(main())
