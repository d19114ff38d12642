#!/usr/bin/env python3
"""The helper with each command processor on one DOS machine: the rows that
concern the processor, for every processor of processors.py.

    run_processors.py BUILD_DIR [--machine NAME] [--keep]

Each processor gets boots of its own (what one processor leaves behind in
DOS's file table must not decide another's rows).  In the first, each row
is one run of the helper with a request naming the processor; then the
processor runs batch files as a shell starts it ("PROC /C D.BAT > D.OUT"):
when it cannot run on this machine that way, its rows count as not run, and
processors.py must say so and why.  A processor that cannot run here is
only started by the shell, and the machine may hang then.  Each row that
processors.py names a known incompatibility of the processor gets a boot
of its own, in which it meets DOS as a DOS window fresh from its start
leaves it.

The machine's results go to BUILD_DIR/processors/MACHINE.json, for each
processor: whether it is there at all, whether it ran when a shell started
it (and if not, why; not tried when its file is not in the real-DOS
folder, which the run then names in a line of its own), the exit status the helper's process gave in the
exit-status row, and each row's cell.  From those files processor_table.py
prints the table of every machine, and compatibility.py makes the manual's
table.  Exit status 0 when every cell is as processors.py says, 1
otherwise, 77 when the machine cannot run here."""

import json
import os
import shutil
import sys
import tempfile

import dosmachine as machines
import suite
from dosmachine import errorlevel, files, trq_file
from processors import PROCESSORS
from suite import in_order, show

OUT_ERR = b"out-1\r\nerr-2\r\nout-3\r\n"
# The batch files that a shell starts the processor with: what the first
# writes shows that the processor runs here, with a built-in and a
# program; the second's status is what the exit-status row compares with.
DIRECT_BATCH = b"@ECHO direct\r\n@C:\\ERRWRITE\r\n"
# Only standard output is redirected there.
DIRECT_OUT = [b"direct\r\n", b"out-1\r\n", b"out-3\r\n"]
STATUS_BATCH = b"@C:\\EXITCODE 7\r\n"
# Twelve folders below the row's make " /c " and the batch path a command
# tail of 125 characters, the most DOS passes.
DEEP = "\\".join(["DDDDDDDD"] * 11 + ["DDDDDDD"])


class Row:
    """One request through the helper.  title: its name, which processors.py
    names it by; shown: what it tries, in the manual's words; command: the
    batch's lines (LF between them); want: pieces the output file holds
    after the echo lines, in this order; status "direct": the exit status is
    the one the processor gives when a shell starts it; processor: "path"
    (the bare name found on PATH) or "comspec" (a batch file, run through
    COMSPEC); deep: the batch file twelve folders down; setup: files in the
    row's folder."""

    def __init__(self, title, shown, command, want=(), status=None, processor=None, deep=False, setup=None):
        self.title, self.shown, self.command, self.want, self.status = title, shown, command, list(want), status
        self.processor, self.deep, self.setup = processor, deep, setup or {}


ROWS = [
    Row("stdout and stderr in order",
        "what a program writes to standard output and standard error, in the order written",
        "@C:\\ERRWRITE", [OUT_ERR]),
    Row("an external program between built-ins", "a program between built-in commands (ECHO), in order",
        "@ECHO first\n@C:\\ERRWRITE\n@ECHO last", [b"first\r\n", OUT_ERR, b"last\r\n"]),
    Row("the exit status that comes back",
        "the exit status the same as when the DOS prompt starts the command processor",
        "@C:\\EXITCODE 7", status="direct"),
    Row("a batch line that calls another batch file", "a batch file called with CALL, and the line after it",
        "@CALL INNER.BAT\n@ECHO back", [b"inner\r\n", b"back\r\n"], setup={"INNER.BAT": b"@ECHO inner\r\n"}),
    Row("the processor found through PATH", "the command processor named without a directory, found through PATH",
        "@ECHO found", [b"found\r\n"], processor="path"),
    Row("a .BAT processor through COMSPEC", "a batch file as command processor, run through COMSPEC",
        "@ECHO run", [b"comspec\r\n", b"run\r\n"], processor="comspec",
        setup={"PROC.BAT": b"@ECHO comspec\r\n@%2\r\n"}),
    Row("a command tail of 125 characters", "a batch file path of 121 characters, the longest (section 10)",
        "@ECHO deep", [b"deep\r\n"], deep=True),
]


def proc_path(processor, machine):
    """Where the machine starts the processor from: (folder, file name)."""
    if processor.own_shell:
        folder, name = machine.shell.rsplit("\\", 1)
        return folder, name
    return "C:\\PROCS", processor.name


def row_unavailable(row, machine, processor):
    """Why the row cannot run on the machine, in the manual's words."""
    if row.deep and not machine.real_kernel:
        return "DOSBox refuses a path over 80 characters"
    if row.processor == "comspec" and machine.shell_reloads and not processor.own_shell:
        return ("the DOS's own COMMAND.COM reloads itself from the file that COMSPEC names, "
                "so COMSPEC cannot name another command processor")
    return None


def stage(c_dir, build, processor, machine, trq, numbers, direct):
    """The C: folder and the batch of one boot: the rows of those numbers,
    then, when direct, the processor started by a shell."""
    for tool in ("TARNDOS", "ERRWRITE", "EXITCODE"):
        source = os.path.join(build, "TARNDOS.COM") if tool == "TARNDOS" else \
            os.path.join(build, "dos-tools", tool + ".COM")
        shutil.copy(source, os.path.join(c_dir, tool + ".COM"))
    folder, name = proc_path(processor, machine)
    if not processor.own_shell:
        os.mkdir(os.path.join(c_dir, "PROCS"))
        shutil.copy(os.path.join(machine_files(), processor.file), os.path.join(c_dir, "PROCS", name))
    full = folder + "\\" + name
    lines = []
    for number in numbers:
        row = ROWS[number - 1]
        here = "C:\\R%d" % number
        os.mkdir(os.path.join(c_dir, "R%d" % number))
        batch = here + "\\T.BAT"
        if row.deep:
            os.makedirs(os.path.join(c_dir, "R%d" % number, *DEEP.split("\\")))
            batch = "%s\\%s\\T.BAT" % (here, DEEP)
        for file_name, data in row.setup.items():
            write(os.path.join(c_dir, "R%d" % number, file_name), data)
        fields = {"command": row.command, "dir": here, "processor": full, "batch": batch,
                  "output": here + "\\OUT.TXT", "trq-file": here + "\\REQ.TRQ"}
        before, after = [], []
        if row.processor == "path":
            fields["processor"] = name.rsplit(".", 1)[0]
            before, after = ["SET PATH=" + folder], ["SET PATH=" + machine.path]
        elif row.processor == "comspec":
            fields["processor"] = "PROC.BAT"
            before, after = ["SET COMSPEC=" + full], ["SET COMSPEC=" + machine.shell]
        trq_file.make(trq, os.path.join(c_dir, "R%d" % number, "REQ.TRQ"), fields)
        lines += before + ["C:\\TARNDOS %s\\REQ.TRQ" % here] + after + ["@RC %s\\RC.TXT" % here]
    if direct:
        os.mkdir(os.path.join(c_dir, "DIRECT"))
        write(os.path.join(c_dir, "DIRECT", "D.BAT"), DIRECT_BATCH)
        write(os.path.join(c_dir, "DIRECT", "E.BAT"), STATUS_BATCH)
        lines += ["%s /C C:\\DIRECT\\D.BAT > C:\\DIRECT\\D.OUT" % full,
                  "%s /C C:\\DIRECT\\E.BAT" % full, "@RC C:\\DIRECT\\RC.TXT"]
    return lines


def machine_files():
    return machines.realdos_folder()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def started_by_shell(c_dir):
    """Whether the processor ran when a shell started it (wrote what the
    batch files say and ended, so that the shell went on), what it wrote,
    and the status it gave."""
    direct = files.read(os.path.join(c_dir, "DIRECT", "D.OUT"))
    rc = errorlevel.read(files.read(os.path.join(c_dir, "DIRECT", "RC.TXT")))
    return direct is not None and in_order(direct, DIRECT_OUT) and rc is not None, direct, rc


def row_problems(c_dir, number, result, direct_rc):
    """What is wrong with what the row left (empty: it passed), and the
    exit status the helper's process gave."""
    row = ROWS[number - 1]
    here = os.path.join(c_dir, "R%d" % number)
    out = files.read(os.path.join(here, "OUT.TXT"))
    rc = errorlevel.read(files.read(os.path.join(here, "RC.TXT")))
    head = ("> cd C:\\R%d\r\n> %s\r\n\r\n" % (number, row.command.replace("\n", "\r\n"))).encode()
    problems = []
    if not result.finished:
        problems.append(result.message)
    elif out is None or not out.startswith(head):
        problems.append("the output file does not start with the echo lines: " + show(out))
    elif not in_order(out[len(head):], row.want):
        problems.append("want %s in order, got %s" % (", ".join(map(repr, row.want)), show(out[len(head):])))
    if row.status == "direct" and rc != direct_rc:
        problems.append("exit status %s, started by a shell %s" % (rc, direct_rc))
    return problems, rc


def processor_column(work, build, machine, processor, trq, checks):
    """What the processor did on the machine: {"there": whether it can be
    named there at all, "ran": whether it ran when a shell started it (None
    when that was not tried), "why_not": why it does not run there, "status":
    the exit status of the exit-status row through the helper, "rows": {row
    title: [word, why]}}.  The rows run in one boot with its start by a
    shell after them; each row of a known incompatibility runs in a boot of
    its own, since it may hang the machine and must meet DOS as it is after
    a start."""
    why = processor.why_not(machine)
    entry = {"there": True, "ran": None, "why_not": why, "status": None, "rows": {}}
    column = entry["rows"]
    if processor.own_shell and why:
        entry["there"] = False
        column.update({row.title: ["not run", why] for row in ROWS})
        return entry
    if not processor.own_shell and not os.path.isfile(os.path.join(machine_files(), processor.file)):
        # Its column stays untried ("ran" None), which the manual's check
        # leaves out.
        entry["why_not"] = "%s is not in %s (scripts/realdos-files)" % (processor.file, machine_files())
        column.update({row.title: ["not run", entry["why_not"]] for row in ROWS})
        print("%s: skipped: %s" % (processor.title, entry["why_not"]))
        return entry
    runnable = []
    for number, row in enumerate(ROWS, 1):
        unavailable = row_unavailable(row, machine, processor)
        if why:
            column[row.title] = ["not run", "it cannot run here when a shell starts it either: " + why]
        elif unavailable:
            column[row.title] = ["not run", unavailable]
        else:
            runnable.append(number)
    known = [n for n in runnable if processor.fault(ROWS[n - 1].title, machine)]
    boots = [([n for n in runnable if n not in known], True)] + [([n], False) for n in known]
    results = []
    for index, (numbers, direct) in enumerate(boots):
        c_dir = os.path.join(work, "%s.%d" % (processor.name or "SHELL", index))
        os.mkdir(c_dir)
        lines = stage(c_dir, build, processor, machine, trq, numbers, direct)
        # A processor that cannot run here, or a row of a known
        # incompatibility, may hang the machine: those boots get less time.
        timeout = 30 if why else 180 if direct else 90
        results.append((c_dir, numbers, machine.run(c_dir, lines, timeout=timeout)))
    ran, direct, direct_rc = started_by_shell(results[0][0])
    entry["ran"] = ran
    if ran == bool(why):
        checks.append(("%s started by a shell" % processor.title,
                       "it ran, yet processors.py says it cannot: " + why if ran else
                       "it did not run (%s), yet processors.py expects it to"
                       % (show(direct) if results[0][2].finished else results[0][2].message)))
    if not ran and not why:
        entry["why_not"] = "it did not run when a shell started it"
    for c_dir, numbers, result in results:
        for number in numbers:
            row = ROWS[number - 1]
            if not ran:
                column[row.title] = ["fail", "it did not run when a shell started it"]
                continue
            problems, rc = row_problems(c_dir, number, result, direct_rc)
            if row.status == "direct":
                entry["status"] = rc
            fault = processor.fault(row.title, machine)
            checks.append(("%s: %s" % (processor.title, row.title), problems, fault))
            column[row.title] = (["known", fault] if problems and fault else
                                 ["fail", "; ".join(problems)] if problems else ["pass", ""])
    return entry


def main():
    # A column from an earlier run must not stand for this one, nor for a
    # run that is skipped.
    options, build, machine = suite.for_suite("The helper with each command processor on a DOS machine.",
                                              results="processors")
    trq = os.path.join(build, "trq")
    folder = os.path.join(build, "processors")
    column_file = os.path.join(folder, machine.name + ".json")
    work = tempfile.mkdtemp(prefix="tarn-processors-")
    checks = []
    column = {p.title: processor_column(work, build, machine, p, trq, checks) for p in PROCESSORS}
    os.makedirs(folder, exist_ok=True)
    with open(column_file, "w") as f:
        json.dump(column, f, indent=1)
    return suite.report(checks, work, options.keep)


if __name__ == "__main__":
    sys.exit(main())
