#!/usr/bin/env python3
"""Real DOS toolchains through the helper, against the same build started
from the machine's shell, on one DOS machine.

    run_toolchains.py BUILD_DIR [--machine NAME] [--keep]

Every build of builds.py runs twice in one boot, from the same sources in
two folders: C:\\Dn started from the machine's shell, and C:\\Hn through
TARNDOS.COM with a request that names the machine's shell and the same
command.  From the shell, BOTHOUT (tests/dos/tools) puts standard output
and standard error both into one file, as a person at the screen sees
them, and starts the shell with /C on a batch file that holds the command.
Each batch ends with a line that writes the command's exit code; after
each run the top batch writes the exit status that the shell, or the
helper, ended with: what the host gets.

A build that does not run from the shell (it does not write what the row
shows, its code differs, or the machine hangs in it) is not compared;
builds.py must name why from what the run showed.  A hang ends the boot;
the builds after it get a boot of their own.  The rest must agree: the
output after the helper's echo lines byte for byte, both exit codes, and
every file in the two folders, names and bytes.

Exit status 0 when every build agrees or cannot run for a known reason,
1 otherwise, 77 when the machine cannot run here or the toolchains are
missing."""

import os
import shutil
import sys
import tempfile

import dosmachine as machines
import suite
from builds import BUILDS, TOOLS
from dosmachine import errorlevel, files, trq_file

# The most a boot of every build takes, with room for a loaded host: about
# 80 s on a QEMU machine; DOSBox, at its fixed speed, takes about 160 s.
# A build that hangs costs the rest of it.
def boot_seconds(machine):
    return 200 if machine.real_kernel else 360


def tools_folder():
    return os.path.join(machines.realdos_folder(), "TOOLS")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def batch_text(build, machine, code_file):
    """The batch both runs of a build execute: the command's lines, then
    the line that writes its exit code."""
    lines = build.command.split("\n") + ["@CALL %s:\\_RC.BAT %s" % (machine.tools_drive, code_file)]
    return "\n".join(lines)


def stage(c_dir, build_dir, machine, trq, numbers):
    """C: for a boot of the builds of those numbers: the toolchains in
    C:\\TOOLS, each build's sources twice, the batch files and requests in
    C:\\S; returns the boot's lines."""
    shutil.copytree(tools_folder(), os.path.join(c_dir, "TOOLS"), dirs_exist_ok=True)
    shutil.copy(os.path.join(build_dir, "TARNDOS.COM"), c_dir)
    shutil.copy(os.path.join(build_dir, "dos-tools", "BOTHOUT.COM"), c_dir)
    os.makedirs(os.path.join(c_dir, "S"), exist_ok=True)
    lines = ["SET PATH=C:\\TOOLS"]
    for n in numbers:
        build = BUILDS[n - 1]
        for side in "DH":
            for name, data in build.files.items():
                write(os.path.join(c_dir, "%s%d" % (side, n), *name.split("\\")), data)
        direct = batch_text(build, machine, "C:\\S\\D%d.RC" % n)
        write(os.path.join(c_dir, "S", "D%d.BAT" % n), direct.replace("\n", "\r\n").encode() + b"\r\n")
        trq_file.make(trq, os.path.join(c_dir, "S", "H%d.TRQ" % n),
                      {"command": batch_text(build, machine, "C:\\S\\H%d.RC" % n), "dir": "C:\\H%d" % n,
                       "processor": machine.shell, "batch": "C:\\S\\H%d.BAT" % n,
                       "output": "C:\\S\\H%d.OUT" % n})
        lines += ["C:", "CD \\D%d" % n,
                  "C:\\BOTHOUT.COM C:\\S\\D%d.OUT %s /C C:\\S\\D%d.BAT" % (n, machine.shell, n),
                  "@RC C:\\S\\D%d.ST" % n, "CD \\",
                  "C:\\TARNDOS.COM C:\\S\\H%d.TRQ" % n, "@RC C:\\S\\H%d.ST" % n]
    return lines


def files_of(root):
    """{relative path: bytes} of every file under root."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = files.read(path)
    return found


def show(data):
    return suite.show(data, 240)


def status(c_dir, name):
    return errorlevel.read(files.read(os.path.join(c_dir, "S", name)))


def ran_from_shell(c_dir, n):
    """Whether build n ran to its end from the shell and did what its row
    says; its output (None: no file)."""
    build = BUILDS[n - 1]
    out = files.read(os.path.join(c_dir, "S", "D%d.OUT" % n))
    if out is None or not suite.in_order(out, build.shows):
        return False, out
    return status(c_dir, "D%d.RC" % n) == build.code, out


def compare(c_dir, n):
    """What differs between build n's two runs (empty: nothing)."""
    problems = []
    direct = files.read(os.path.join(c_dir, "S", "D%d.OUT" % n))
    helper = files.read(os.path.join(c_dir, "S", "H%d.OUT" % n))
    head = ("> cd C:\\H%d\r\n> " % n).encode()
    if helper is None or not helper.startswith(head):
        return ["the helper's output does not start with its echo lines: " + show(helper)]
    # The echo lines end at the first blank line after the command's.
    echoed = helper.find(b"\r\n\r\n", len(head))
    # The two runs' folders differ in name alone, which a command may print
    # (SvarCOM's COPY names each file by its whole path).
    direct = direct.replace(b"C:\\D%d\\" % n, b"C:\\H%d\\" % n) if direct is not None else None
    if helper[echoed + 4:] != direct:
        problems.append("output through the helper %s, from the shell %s" % (show(helper[echoed + 4:]), show(direct)))
    for what, suffix in (("the command's exit code", "RC"), ("the exit status the host gets", "ST")):
        d, h = status(c_dir, "D%d.%s" % (n, suffix)), status(c_dir, "H%d.%s" % (n, suffix))
        if d != h:
            problems.append("%s: through the helper %s, from the shell %s" % (what, h, d))
    made_d, made_h = files_of(os.path.join(c_dir, "D%d" % n)), files_of(os.path.join(c_dir, "H%d" % n))
    for name in sorted(set(made_d) | set(made_h)):
        if name not in made_h:
            problems.append("%s made from the shell only" % name)
        elif name not in made_d:
            problems.append("%s made through the helper only" % name)
        elif made_d[name] != made_h[name]:
            problems.append("%s differs: through the helper %s, from the shell %s"
                            % (name, show(made_h[name]), show(made_d[name])))
    return problems


def cannot_run(build, shown, machine, what):
    """The check of a build that did not run from the shell: passed with
    its reason when builds.py knows what it showed."""
    reason = build.why_not(shown, machine)
    if reason:
        return ("%s: cannot run here: %s" % (build.title, reason), [])
    return (build.title, "it did not run from the shell: " + what)


def judge(c_dir, n, result, machine):
    """Build n's check after a boot, and whether the machine stopped in it
    (the builds after it then need another boot)."""
    build = BUILDS[n - 1]
    if status(c_dir, "D%d.ST" % n) is None and not result.finished:
        # What it showed: "hang" and the end of the screen (a QEMU machine's).
        shown = b"hang\n" + result.console[-1000:].encode("latin-1")
        return cannot_run(build, shown, machine, "it hung: " + result.message), True
    helper_hung = status(c_dir, "H%d.ST" % n) is None and not result.finished
    ran, out = ran_from_shell(c_dir, n)
    # What it showed: its output and every file it made or changed.
    sources = {name.replace("\\", os.sep): data for name, data in build.files.items()}
    made = files_of(os.path.join(c_dir, "D%d" % n))
    shown = (out or b"") + b"".join(data for name, data in made.items() if sources.get(name) != data)
    # A known fault from the shell (even one after which the build seems to
    # have gone on) means the build cannot run here, whatever the helper's
    # run then did.
    if not ran or build.why_not(shown, machine):
        return cannot_run(build, shown, machine, "code %s, output %s" % (status(c_dir, "D%d.RC" % n), show(out))), \
            helper_hung
    if helper_hung:
        return (build.title, "the machine hung in it through the helper, not from the shell: "
                + result.message[-300:]), True
    return (build.title, compare(c_dir, n)), False


def main():
    options, build_dir, machine = suite.for_suite("Real DOS toolchains through the helper and from the shell.")
    missing = [name for name in TOOLS if not os.path.isfile(os.path.join(tools_folder(), name))]
    if missing:
        print("%s: skipped: the toolchains are not in %s (%s missing; scripts/realdos-files takes them "
              "from the packages)" % (machine.name, tools_folder(), ", ".join(missing)))
        return 77
    trq = os.path.join(build_dir, "trq")
    work = tempfile.mkdtemp(prefix="tarn-toolchains-")
    checks = []
    left = list(range(1, len(BUILDS) + 1))
    while left:
        c_dir = os.path.join(work, "boot%d" % left[0])
        os.mkdir(c_dir)
        boot = list(left)
        result = machine.run(c_dir, stage(c_dir, build_dir, machine, trq, boot), timeout=boot_seconds(machine))
        for n in boot:
            check, stopped = judge(c_dir, n, result, machine)
            checks.append(check)
            left.remove(n)
            if stopped:
                break
    return suite.report(checks, work, options.keep)


if __name__ == "__main__":
    sys.exit(main())
