#!/usr/bin/env python3
"""The release package as a DOS user installs it: the package file as the
release names it, in the current folder, and the manual's own command
lines (TARNDOS.TXT, section 3): SvarDOS's package manager PKG installs it
on a machine whose users install packages with it (FreeDOS, SvarDOS), in
real mode, the manual's PATH line makes the installed TARNDOS.COM found,
it runs a request, and PKG REMOVE leaves no file of it behind.

    install_package.py SOURCE_DIR BUILD_DIR VERSION DATE [--keep]

The package is written from the build's files by cmake/release_files.py,
which the package step runs too, with the version and its date as the
build read them from src/run/version.h. One boot of that machine
(tools/tarn-run/dosmachine); PKG.EXE comes from the folder of the real DOS
files, where scripts/realdos-files puts it, and goes into %DOSDIR%\\BIN as
on a FreeDOS or SvarDOS system. PKG wants DOSDIR and %DOSDIR%\\CFG\\PKG.CFG;
DOSDIR is C:\\DOS here, and PATH only its BIN before the manual's line.

Exit status 0 when all holds, 1 when something does not, 77 (skipped, one
line) when the machine or PKG.EXE is not there.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import dosmachine as machines
import suite

RELEASED = ["TARNDOS.COM", "TARNDOS.TXT", "TRQFMT.TXT", "LICENSE.TXT"]
INSTALLED = ["APPINFO/TARNDOS.LSM"] + ["PROGS/TARNDOS/" + name for name in RELEASED]


def manual_lines(manual, start):
    """The manual's indented command lines that begin with start."""
    return [line.strip() for line in manual.split("\r\n") if line.startswith("    " + start)]


def files_under(folder):
    """Every file below folder, as upper-case DOS-style relative paths."""
    found = set()
    for base, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/").upper())
    return found


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("cp437")
    except OSError:
        return None


def main():
    parser = argparse.ArgumentParser(description="Install, run and remove the release package with PKG on FreeDOS.")
    parser.add_argument("source")
    parser.add_argument("build")
    parser.add_argument("version")
    parser.add_argument("date")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--machine", required=True, help="a FreeDOS machine")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    try:
        machine = machines.get(options.machine, build, suite.sandboxed())
    except machines.Unavailable as why:
        print("%s: skipped: %s" % (options.machine, why))
        return 77
    pkg = os.path.join(machines.realdos_folder(), "PKG.EXE")
    if not os.path.isfile(pkg):
        print("%s: skipped: %s lacks PKG.EXE (scripts/realdos-files fills it)"
              % (options.machine, machines.realdos_folder()))
        return 77

    manual = read_text(os.path.join(build, "TARNDOS.TXT")) or ""
    lines = {start: manual_lines(manual, start) for start in ("PKG INSTALL ", "SET PATH=", "PKG REMOVE ")}
    unclear = [start.strip() for start, found in lines.items() if len(found) != 1]
    if unclear:
        print("the manual has not one line each of: " + ", ".join(unclear))
        return 1

    work = tempfile.mkdtemp(prefix="tarn-package-")
    stage = os.path.join(work, "stage")
    c_dir = os.path.join(work, "C")
    os.makedirs(stage)
    os.makedirs(os.path.join(c_dir, "DOS", "CFG"))
    os.makedirs(os.path.join(c_dir, "DOS", "BIN"))
    for name in RELEASED:
        shutil.copy(os.path.join(build, name), stage)
    subprocess.run([sys.executable, os.path.join(options.source, "cmake", "release_files.py"), "archives",
                    stage, stage, "tarndos-" + options.version, options.version, options.date], check=True)
    # The package under the name the release gives it.
    packages = [name for name in os.listdir(stage) if name.endswith(".svp")]
    for name in packages:
        shutil.copy(os.path.join(stage, name), c_dir)
    shutil.copy(pkg, os.path.join(c_dir, "DOS", "BIN"))
    with open(os.path.join(c_dir, "DOS", "CFG", "PKG.CFG"), "wb"):
        pass  # PKG needs the file; the defaults need no settings in it
    before = files_under(os.path.join(c_dir, "DOS"))
    subprocess.run([os.path.join(build, "trq"), "make", "--command", "ECHO installed", "--dir", "C:\\",
                    "--processor", machine.shell, "--batch", "C:\\RUN.BAT", "--output", "C:\\RUN.OUT",
                    os.path.join(c_dir, "RUN.TRQ")], check=True, stdout=subprocess.DEVNULL)

    # The package file is in C:\, the current directory, as the manual's
    # line has it; TARNDOS is not there: only PATH finds it.
    result = machine.run(c_dir, [
        "SET DOSDIR=C:\\DOS",
        "SET PATH=C:\\DOS\\BIN",
        "C:",
        "CD \\",
        lines["PKG INSTALL "][0] + " > C:\\INSTALL.TXT",
        "DIR /S /B C:\\DOS > C:\\LISTED.TXT",
        lines["SET PATH="][0],
        "TARNDOS C:\\RUN.TRQ",
        "@RC C:\\RC.TXT",
        lines["PKG REMOVE "][0] + " > C:\\REMOVE.TXT",
    ], timeout=120)

    checks = [("the release has one package file", None if len(packages) == 1 else "it has %s" % packages)]
    if not result.finished:
        checks.append(("the machine ran the batch", result.message))
    install = read_text(os.path.join(c_dir, "INSTALL.TXT")) or ""
    checks.append(("PKG INSTALL", None if re.search(r"installed: \d+ files extracted, 0 errors", install)
                   else "it said: %r" % install.strip()))
    listed = {line.strip().upper() for line in (read_text(os.path.join(c_dir, "LISTED.TXT")) or "").splitlines()}
    missing = [f for f in INSTALLED if "C:\\DOS\\" + f.replace("/", "\\") not in listed]
    checks.append(("the package's files in %DOSDIR%", "missing: " + ", ".join(missing) if missing else None))
    output = read_text(os.path.join(c_dir, "RUN.OUT"))
    checks.append(("the installed TARNDOS.COM through PATH runs the request",
                   None if output and output.startswith("> cd C:\\\r\n> ECHO installed\r\n\r\n")
                   and "\r\ninstalled\r\n" in output else "the output file holds %r" % output))
    status = (read_text(os.path.join(c_dir, "RC.TXT")) or "").strip()
    checks.append(("its exit status is the command processor's 0", None if status == "0" else "got %r" % status))
    remove = read_text(os.path.join(c_dir, "REMOVE.TXT")) or ""
    checks.append(("PKG REMOVE", None if "has been removed" in remove else "it said: %r" % remove.strip()))
    left = files_under(os.path.join(c_dir, "DOS")) - before
    checks.append(("no file of the package left", "left: " + ", ".join(sorted(left)) if left else None))

    return suite.report(checks, work, options.keep)


if __name__ == "__main__":
    sys.exit(main())
