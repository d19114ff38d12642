#!/usr/bin/env python3
"""How a DOS machine's run ends when something stops it half-way: the
failure is named (QEMU's own error for a command it refuses, a kind for
the command line's result), no emulator process of the run is left and
no file of the run stays behind.  The suites run machines in their own
process, so the machine must clean up after itself.

    end_cases.py BUILD_DIR [--machine NAME] [--keep]

Each row is one run on a machine that changes floppies during a run (the
first of them that can run here, or --machine), in a temporary folder of
its own:

  - a Medium line whose disk image is not there, and one for a floppy
    drive that the machine does not have: QEMU refuses the change; the
    run ends unfinished at once with QEMU's error class and words, not
    at its time limit, and C: comes back as it was;
  - machine.py --result with a C: folder that holds one of the machine's
    own boot files: exit status 2 and a result whose failure is "usage",
    with the reason.

Exit status 0 when all holds, 1 when something does not, 77 (one line)
when no machine that changes floppies can run here.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import dosmachine as machines
import suite

HERE = os.path.dirname(os.path.abspath(__file__))
MACHINE_COMMAND = os.path.join(HERE, "..", "..", "..", "tools", "tarn-run", "machine.py")
# A time limit far beyond what a refused change takes: a run that ends by
# it failed the row.
TIMEOUT = 120


def left_behind(private):
    """The processes whose command line names the private folder, and the
    files in it besides the row's own folder."""
    processes = [words.replace(b"\0", b" ").decode(errors="replace")[:120]
                 for pid, words in suite.each_process("cmdline").items()
                 if private.encode() in words and pid != os.getpid()]
    files = [name for name in os.listdir(private) if name != "row"]
    return ["left running: " + p for p in processes] + (["left in the temporary folder: %s" % files] if files else [])


def refused_row(machine, private, image, medium, error_class):
    """A run whose Medium line QEMU refuses."""
    c_dir = os.path.join(private, "row")
    os.mkdir(c_dir)
    result = machine.run(c_dir, ["ECHO before > C:\\BEFORE.TXT", medium, "ECHO after > C:\\AFTER.TXT"],
                         floppies={"A": machines.Floppy(image)}, timeout=TIMEOUT)
    problems = []
    if result.finished or result.timed_out or result.failure != machines.MACHINE or \
            "blockdev-change-medium: %s: " % error_class not in result.message:
        problems.append("finished %s, timed out %s, failure %r: %s"
                        % (result.finished, result.timed_out, result.failure, result.message))
    if os.listdir(c_dir):
        problems.append("C: came back: %s" % os.listdir(c_dir))
    return problems + left_behind(private)


def usage_row(machine, build, private):
    """machine.py with a C: that holds one of the machine's boot files."""
    c_dir = os.path.join(private, "row")
    os.mkdir(c_dir)
    own = sorted(machine.reserved_names())[0]
    with open(os.path.join(c_dir, own), "wb") as f:
        f.write(b"REM not the machine's\r\n")
    record = os.path.join(tempfile.mkdtemp(prefix="tarn-machine-end-result-"), "result.json")
    done = subprocess.run([sys.executable, MACHINE_COMMAND, "--machine", machine.name, "--build", build,
                           "--result", record, c_dir], input=b"ECHO hi\n", capture_output=True,
                          env=dict(os.environ, TMPDIR=private))
    result = machines.read_result(record)
    os.remove(record)
    os.rmdir(os.path.dirname(record))
    problems = []
    if done.returncode != 2 or result is None or result.failure != machines.USAGE or own not in result.message:
        problems.append("status %d, %s" % (done.returncode, result))
    return problems + left_behind(private)


def chosen(build, name):
    """The machine of the rows: name, or the first that changes floppies
    and can run here; None (after one line) when there is none."""
    wanted = [name] if name else [m.name for m in machines.catalogue(build) if m.changes_media]
    reasons = []
    for candidate in wanted:
        try:
            machine = machines.get(candidate, build)
        except machines.Unavailable as error:
            reasons.append("%s: %s" % (candidate, error))
            continue
        if machine.changes_media:
            return machine
        reasons.append("%s cannot change a floppy during a run" % candidate)
    print("skipped: no machine that changes floppies can run here (%s)" % (reasons or ["none has"])[0])
    return None


def main():
    parser = argparse.ArgumentParser(description="How a DOS machine's run ends when something stops it.")
    parser.add_argument("build")
    parser.add_argument("--machine", choices=machines.NAMES)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    machine = chosen(build, options.machine)
    if machine is None:
        return 77
    work = tempfile.mkdtemp(prefix="tarn-machine-end-")
    image = os.path.join(work, "A.IMG")
    subprocess.run(["mkfs.fat", "-C", image, "1440"], check=True, stdout=subprocess.DEVNULL)
    rows = [("a disk image that is not there", lambda private: refused_row(
                machine, private, image, machines.Medium("A", machines.Floppy(os.path.join(work, "NONE.IMG"))),
                "GenericError")),
            ("a floppy drive the machine does not have", lambda private: refused_row(
                machine, private, image, machines.Medium("B", machines.Floppy(image)), "DeviceNotFound")),
            ("machine.py with the machine's own file on C:", lambda private: usage_row(machine, build, private))]
    checks = []
    default = tempfile.tempdir
    for number, (what, row) in enumerate(rows, 1):
        # The machine makes its files in a temporary folder of the row's.
        private = os.path.join(work, "row%d" % number)
        os.mkdir(private)
        tempfile.tempdir = private
        try:
            checks.append(("%s: %s" % (machine.name, what), row(private)))
        finally:
            tempfile.tempdir = default
    return suite.report(checks, work, options.keep)


if __name__ == "__main__":
    sys.exit(main())
