#!/usr/bin/env python3
"""A QEMU machine's run from its DOS saved after the boot
(dosmachine/resume.py): the saved DOS sees the run's own disks and the
time of the run, the state is made once by two runs at once, made again
when its key line differs, given up and made again when QEMU cannot
start from it, and not made or used with TARN_COLD=1.

    resume_cases.py BUILD_DIR [--machine NAME] [--keep]

Each row runs tools/tarn-run/machine.py with a cache folder of its own
(XDG_CACHE_HOME) and TARN_STEPS, whose marks say whether the run saved
the machine ("state-boot") and started from it ("resumed").  Runs on the
first QEMU machine that can run here, or --machine; exits 77 (one line)
when none can."""

import argparse
import os
import subprocess
import sys
import itertools
import tempfile
import threading
import time

import dosmachine as machines
import suite

HERE = os.path.dirname(os.path.abspath(__file__))
MACHINE_COMMAND = os.path.join(HERE, "..", "..", "..", "tools", "tarn-run", "machine.py")


class Runner:
    """Runs of one machine in work, each with its own C: folder."""

    def __init__(self, machine, build, work):
        self.machine, self.build, self.work, self.numbers = machine, build, work, itertools.count(1)
        self.last = None

    def cache(self, name):
        return os.path.join(self.work, "cache-" + name)

    def run(self, cache, files, commands, cold=False):
        """(C: folder after the run, machine.py's status and standard error,
        the step marks' names)."""
        # Two threads may run at once: each takes a number of its own.
        number = next(self.numbers)
        c_dir = self.last = os.path.join(self.work, "c%d" % number)
        os.mkdir(c_dir)
        for name, text in files.items():
            with open(os.path.join(c_dir, name), "w") as f:
                f.write(text)
        steps = os.path.join(self.work, "steps%d.txt" % number)
        env = dict(os.environ, XDG_CACHE_HOME=cache, TARN_STEPS=steps)
        if cold:
            env["TARN_COLD"] = "1"
        done = subprocess.run([sys.executable, MACHINE_COMMAND, "--machine", self.machine.name, "--build",
                               self.build, c_dir], input="\n".join(commands).encode(), capture_output=True, env=env)
        marks = []
        if os.path.exists(steps):
            with open(steps) as f:
                marks = [line.split()[0] for line in f if not line.startswith("console ")]
        return c_dir, done.returncode, done.stderr.decode(errors="replace"), marks


def text_of(folder, name):
    try:
        with open(os.path.join(folder, name), "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return None


def states(cache):
    folder = os.path.join(cache, "tarn")
    return sorted(n for n in os.listdir(folder) if n.endswith(".state")) if os.path.isdir(folder) else []


def listed(runner, cache, files):
    """A run that lists C: and types each file there into a file of its
    own: the problems when DOS does not see exactly files."""
    commands = ["DIR C:\\ > C:\\LIST.OUT"] + ["TYPE C:\\%s > C:\\%s.OUT" % (n, n.split(".")[0])
                                                      for n in sorted(files)]
    # MS-DOS 4.00's DIR knows no /B: the listing is searched for the
    # names' parts.
    c_dir, status, errors, marks = runner.run(cache, files, commands)
    problems = [] if status == 0 else ["status %d: %s" % (status, errors.strip())]
    listing = (text_of(c_dir, "LIST.OUT") or "").upper()
    for name in sorted(files):
        stem, _, extension = name.partition(".")
        if stem not in listing or extension not in listing:
            problems.append("DIR does not list %s: %r" % (name, listing[:300]))
        if (text_of(c_dir, stem + ".OUT") or "").strip() != files[name]:
            problems.append("TYPE %s gave %r" % (name, text_of(c_dir, stem + ".OUT")))
    return problems, marks


def expect_marks(marks, saved, resumed):
    problems = []
    if ("state-boot" in marks) != saved:
        problems.append("the run %s the machine" % ("did not save" if saved else "saved"))
    if ("resumed" in marks) != resumed:
        problems.append("the run %s from the saved machine" % ("did not start" if resumed else "started"))
    return problems


def saved_then_resumed(runner):
    """The first run saves the machine from C: without the run's files;
    a second, with other files of the same size, starts from it: each
    sees its own C: only."""
    cache = runner.cache("seen")
    first, marks = listed(runner, cache, {"ONE.TXT": "one"})
    problems = first + expect_marks(marks, True, True)
    second, marks = listed(runner, cache, {"TWO.TXT": "two"})
    problems += second + expect_marks(marks, False, True)
    if "ONE" in (text_of(runner.last, "LIST.OUT") or "").upper():
        problems.append("the second run lists the first run's ONE.TXT")
    return problems


def clock(runner):
    """A run from a state saved seconds before: a file it writes gets the
    host's time, not the time of the save (the saved real-time clock
    stands still while the machine is saved)."""
    cache = runner.cache("clock")
    problems = expect_marks(runner.run(cache, {}, ["ECHO x > C:\\SAVED.OUT"])[3], True, True)
    time.sleep(8)
    before = time.time()
    c_dir, status, errors, marks = runner.run(cache, {}, ["ECHO x > C:\\NOW.OUT"])
    after = time.time()
    problems += expect_marks(marks, False, True)
    if status != 0:
        return problems + ["status %d: %s" % (status, errors.strip())]
    # DOS keeps a file's time to 2 seconds, QEMU's start takes a moment.
    written = os.stat(os.path.join(c_dir, "NOW.OUT")).st_mtime
    if not before - 4 <= written <= after + 2:
        problems.append("the file's time is %.0f s from the run's" % (written - before))
    return problems


def other_key(runner):
    """A state file whose first line holds another key is made again."""
    cache = runner.cache("key")
    problems = expect_marks(runner.run(cache, {}, [])[3], True, True)
    [name] = states(cache)
    path = os.path.join(cache, "tarn", name)
    with open(path, "r+b") as f:
        line = f.readline()
        f.seek(len(line) - 2)
        f.write(b"0" if line[-2:-1] != b"0" else b"1")
    problems += expect_marks(runner.run(cache, {}, [])[3], True, True)
    return problems


def damaged(runner):
    """A state that QEMU cannot start from: the run boots and ends as it
    should, the state goes, and the next run saves the machine again."""
    cache = runner.cache("damaged")
    problems = expect_marks(runner.run(cache, {}, [])[3], True, True)
    [name] = states(cache)
    path = os.path.join(cache, "tarn", name)
    with open(path, "r+b") as f:
        f.readline()
        f.write(b"\0" * 4096)
    c_dir, status, errors, marks = runner.run(cache, {}, ["ECHO booted > C:\\B.OUT"])
    problems += expect_marks(marks, False, False)
    if status != 0 or (text_of(c_dir, "B.OUT") or "").strip() != "booted":
        problems.append("status %d, B.OUT %r: %s" % (status, text_of(c_dir, "B.OUT"), errors.strip()))
    if states(cache):
        problems.append("the damaged state is still there")
    problems += expect_marks(runner.run(cache, {}, [])[3], True, True)
    return problems


def at_once(runner):
    """Two runs at once with no state: one saves the machine, both start
    from it and end as they should."""
    cache = runner.cache("twice")
    results = [None, None]

    def one(index):
        results[index] = runner.run(cache, {}, ["ECHO %d > C:\\R.OUT" % index])

    threads = [threading.Thread(target=one, args=(index,)) for index in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    problems = []
    for index, (c_dir, status, errors, marks) in enumerate(results):
        if status != 0 or (text_of(c_dir, "R.OUT") or "").strip() != str(index):
            problems.append("run %d: status %d, %r: %s" % (index, status, text_of(c_dir, "R.OUT"), errors.strip()))
        if "resumed" not in marks:
            problems.append("run %d did not start from the saved machine" % index)
    saves = sum("state-boot" in marks for _, _, _, marks in results)
    if saves != 1:
        problems.append("%d runs saved the machine" % saves)
    if len(states(cache)) != 1:
        problems.append("states in the cache: %s" % states(cache))
    return problems


def cold(runner):
    """TARN_COLD=1: the run boots, and the cache stays empty."""
    cache = runner.cache("cold")
    c_dir, status, errors, marks = runner.run(cache, {}, ["ECHO cold > C:\\C.OUT"], cold=True)
    problems = expect_marks(marks, False, False)
    if status != 0 or (text_of(c_dir, "C.OUT") or "").strip() != "cold":
        problems.append("status %d: %s" % (status, errors.strip()))
    if states(cache):
        problems.append("states in the cache: %s" % states(cache))
    return problems


ROWS = [("the saved DOS sees each run's own C:", saved_then_resumed),
        ("the saved DOS keeps the host's time", clock),
        ("a state with another key is made again", other_key),
        ("a state QEMU cannot start from: the run boots, the state is made again", damaged),
        ("two runs at once save the machine once", at_once),
        ("TARN_COLD=1 boots and saves nothing", cold)]


def chosen(build, name):
    wanted = [name] if name else [m.name for m in machines.catalogue(build) if m.real_kernel]
    reasons = []
    for candidate in wanted:
        try:
            return machines.get(candidate, build)
        except (machines.Unavailable, machines.NoSandbox) as why:
            reasons.append("%s: %s" % (candidate, why))
    print("skipped: no QEMU machine can run here (%s)" % (reasons or ["none"])[0])
    return None


def main():
    parser = argparse.ArgumentParser(description="A QEMU machine's run from its saved DOS.")
    parser.add_argument("build")
    parser.add_argument("--machine", choices=machines.NAMES)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    machine = chosen(build, options.machine)
    if machine is None:
        return 77
    if not machine.real_kernel:
        print("skipped: %s starts no saved DOS" % machine.name)
        return 77
    work = tempfile.mkdtemp(prefix="tarn-resume-")
    runner = Runner(machine, build, work)
    only = os.environ.get("TARN_RUN_CASES", "")
    checks = [("%s: %s" % (machine.name, what), row(runner)) for what, row in ROWS if only in what]
    return suite.report(checks, work, options.keep)


if __name__ == "__main__":
    sys.exit(main())
