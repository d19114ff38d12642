"""What every DOS suite shares: its command line (BUILD_DIR, --machine,
--keep) and its report.  The suites find this module and the dosmachine
package on PYTHONPATH, which CTest sets (tests/CMakeLists.txt) and
tests/dos/run-suite sets for a run by hand."""

import argparse
import os
import shutil
import struct
import sys

import dosmachine as machines


def sandboxed():
    """Whether the machines' box (dosmachine/sandbox.py) can be made here.
    Where it cannot, the suites, which run only the project's own DOS
    programs, run the machines without it, and machine.py --summary, the
    last line of scripts/test, says so."""
    return machines.sandbox_problem() is None


def no_sandbox():
    """tarn-run's and machine.py's option for a run without the box, where
    it cannot be made here."""
    return [] if sandboxed() else ["--no-sandbox"]


def for_suite(description, results=None):
    """The command line of a suite that runs on one machine: BUILD_DIR,
    --machine NAME and --keep.  Returns the options, the build folder and
    the machine; ends with status 77 and one line when the machine cannot
    run here.  results: the folder below BUILD_DIR where the suite writes
    MACHINE.json; an earlier run's file is removed first, so that a run
    that is skipped leaves none to stand for it."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("build")
    parser.add_argument("--machine", choices=machines.NAMES, default=machines.NAMES[0])
    parser.add_argument("--keep", action="store_true", help="keep the work folders")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    if results is not None:
        try:
            os.remove(os.path.join(build, results, options.machine + ".json"))
        except FileNotFoundError:
            pass
    try:
        return options, build, machines.get(options.machine, build, sandboxed())
    except machines.Unavailable as why:
        print("%s: skipped: %s" % (options.machine, why))
        sys.exit(77)


def in_order(data, pieces):
    """Whether data holds the pieces one after the other."""
    at = 0
    for piece in pieces:
        at = data.find(piece, at)
        if at < 0:
            return False
        at += len(piece)
    return True


def show(data, limit=160):
    """The end of a file's bytes, for a message."""
    return repr(data[-limit:]) if data is not None else "no file"


def report(checks, work, keep, quiet=False):
    """Every suite's end: prints a PASS or FAIL line per (what, problems)
    check, problems being a text or a list of texts (none: passed), and the
    totals; a check (what, problems, fault) is a known fault of the helper,
    whose failure is shown but not counted.  quiet: no PASS lines.  Removes
    the work folder (or folders) unless a check failed or keep.  Returns
    the exit status."""
    passed = failed = 0
    known = []
    for check in checks:
        what, problems, fault = (tuple(check) + (None,))[:3]
        if isinstance(problems, str):
            problems = [problems] if problems else []
        if problems and fault:
            known.append(what)
            print("KNOWN FAULT %s: %s (%s)" % (what, fault, "; ".join(problems)))
        elif problems:
            failed += 1
            print("FAIL %s: %s" % (what, "; ".join(problems)))
        else:
            passed += 1
            if fault:
                print("PASS %s (its fault note is out of date: remove it)" % what)
            elif not quiet:
                print("PASS %s" % what)
    folders = [work] if isinstance(work, str) else list(work)
    if failed or keep:
        print("work folder kept: %s" % ", ".join(folders))
    else:
        for folder in folders:
            shutil.rmtree(folder)
    if known:
        print("known helper faults, not counted: " + ", ".join(known))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def empty_floppy():
    """An empty FAT12 1.44 MB floppy image: a boot sector with its BPB,
    two FATs and nothing else."""
    boot = struct.pack("<3s8sHBHBHHBHHHLLBBBL11s8s", b"\xEB\x3C\x90", b"TARN    ", 512, 1, 1, 2, 224, 2880,
                       0xF0, 9, 18, 2, 0, 0, 0, 0, 0x29, 0, b"NO NAME    ", b"FAT12   ")
    fat = b"\xF0\xFF\xFF".ljust(9 * 512, b"\0")
    return (boot.ljust(510, b"\0") + b"\x55\xAA" + fat + fat).ljust(2880 * 512, b"\0")


def each_process(name):
    """Each process's /proc/PID/name as bytes, as {pid: contents}, of the
    processes whose file could be read."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/%s" % (pid, name), "rb") as f:
                found[int(pid)] = f.read()
        except OSError:
            continue
    return found
