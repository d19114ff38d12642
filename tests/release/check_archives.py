#!/usr/bin/env python3
"""The release archives: the same bytes from the same files, and the layout
that DOS users and SvarDOS's PKG read.

    check_archives.py SOURCE_DIR BUILD_DIR VERSION DATE

Writes the archives twice with cmake/release_files.py from the build's
TARNDOS.COM, TARNDOS.TXT, TRQFMT.TXT and LICENSE.TXT, more than two
seconds apart (a ZIP time stamp counts in two seconds) and with the
files' own times changed in between, and compares the bytes. Then checks
the members: 8.3 names in upper case, the zip's four files at its root,
the package laid out as SvarDOS wants one that is not part of its core
(APPINFO/TARNDOS.LSM and the files in PROGS/TARNDOS/), its file name an
8.3 name whose base is the LSM's, as PKG needs, and the LSM's lines from
Begin3 to End with the version the banner shows and the MIT licence.

Exit status 0 when all holds, 1 with one line per problem otherwise.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

FILES = ["TARNDOS.COM", "TARNDOS.TXT", "TRQFMT.TXT", "LICENSE.TXT"]
SVP = ["APPINFO/TARNDOS.LSM"] + ["PROGS/TARNDOS/" + name for name in FILES]
LSM_FIELDS = ["Title", "Version", "Entered-date", "Description", "Keywords", "Author", "Platforms",
              "Copying-policy"]


def write_archives(tool, build, work, name, version, date, stamp):
    stage, out = os.path.join(work, "stage"), os.path.join(work, "out")
    os.makedirs(stage)
    os.makedirs(out)
    for member in FILES:
        shutil.copy(os.path.join(build, member), stage)
        os.utime(os.path.join(stage, member), (stamp, stamp))
    subprocess.run([sys.executable, tool, "archives", stage, out, name, version, date], check=True)
    made = sorted(os.listdir(out))
    return [os.path.join(out, f) for f in made if f.endswith(".zip")] + [
        os.path.join(out, f) for f in made if f.endswith(".svp")]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main(args):
    if len(args) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, build, version, date = args
    tool = os.path.join(source, "cmake", "release_files.py")
    name = "tarndos-" + version
    problems = []
    work = tempfile.mkdtemp(prefix="tarn-release-")
    try:
        first = write_archives(tool, build, os.path.join(work, "1"), name, version, date, 1e9)
        time.sleep(2.5)
        second = write_archives(tool, build, os.path.join(work, "2"), name, version, date, 2e9)
        for one, other in zip(first, second):
            if read(one) != read(other):
                problems.append("%s differs between two runs" % os.path.basename(one))

        zip_path, svp_path = first
        if os.path.basename(zip_path) != name + ".zip":
            problems.append("the zip is %s, not %s.zip" % (os.path.basename(zip_path), name))
        svp_name = os.path.basename(svp_path)
        if not re.fullmatch(r"[a-z0-9_]{1,8}\.svp", svp_name):
            problems.append("PKG cannot take the package's name from %s" % svp_name)
        for path, wanted in ((zip_path, FILES), (svp_path, SVP)):
            names = zipfile.ZipFile(path).namelist()
            if names != wanted:
                problems.append("%s holds %s, not %s" % (os.path.basename(path), names, wanted))
            for member in names:
                if not all(re.fullmatch(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?", part) for part in member.split("/")):
                    problems.append("%s: %s is no DOS 8.3 name" % (os.path.basename(path), member))
        with zipfile.ZipFile(svp_path) as svp:
            lsm = svp.read("APPINFO/TARNDOS.LSM").decode("cp437").split("\r\n")
            for member in FILES:
                if svp.read("PROGS/TARNDOS/" + member) != read(os.path.join(build, member)):
                    problems.append("the package's %s is not the build's" % member)
            if "APPINFO/%s.LSM" % svp_name[:-4].upper() not in svp.namelist():
                problems.append("PKG looks for APPINFO/%s.LSM, which the package lacks" % svp_name[:-4].upper())
        if lsm[0] != "Begin3" or lsm[-2:] != ["End", ""]:
            problems.append("the LSM does not run from Begin3 to End with CR LF line ends")
        fields = dict(line.split(":", 1) for line in lsm[1:-2] if ":" in line)
        for field in LSM_FIELDS:
            if not fields.get(field, "").strip():
                problems.append("the LSM has no %s line" % field)
        if fields.get("Version", "").strip() != version:
            problems.append("the LSM's version is not %s" % version)
        if not fields.get("Copying-policy", "").strip().startswith("MIT"):
            problems.append("the LSM's Copying-policy does not name the MIT licence")
        if not read(os.path.join(build, "LICENSE.TXT")).startswith(b"MIT License\r\n"):
            problems.append("LICENSE.TXT is not the MIT licence in DOS text")
        banner = "TARN DOS Command Manager %s for Windows 3.1x" % version
        if banner.encode() not in read(os.path.join(build, "TARNDOS.TXT")):
            problems.append("the manual does not show the banner of %s" % version)
    finally:
        shutil.rmtree(work)

    for problem in problems:
        print("check_archives.py: " + problem)
    if not problems:
        print("check_archives.py: %s.zip and %s.svp, the same bytes twice" % (name, name))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
