#!/usr/bin/env python3
"""release_files.py - the files of a release, the same bytes from the same
source whenever they are made.

    release_files.py dos-text SOURCE TARGET [VERSION]
        SOURCE (UTF-8, LF) as a DOS text file: code page 437, CR LF, at
        most 78 columns, with @VERSION@ replaced by VERSION
    release_files.py archives FOLDER OUTPUT_DIR NAME VERSION DATE
        OUTPUT_DIR/NAME.zip with the files of FOLDER (TARNDOS.COM,
        TARNDOS.TXT, TRQFMT.TXT, LICENSE.TXT) and OUTPUT_DIR/tarndos.svp,
        the same as a SvarDOS/FreeDOS package of the category PROGS:
        APPINFO/TARNDOS.LSM and PROGS/TARNDOS/ with the four files. PKG
        takes the package's name from the file's name, so that name holds
        no version. DATE (YYYY-MM-DD) dates every member and the LSM.

Exit status 0 when written, 1 when a text does not fit DOS (a character
that code page 437 lacks, a line over 78 columns) or a file is missing,
2 on bad usage.
"""

import os
import sys
import zipfile

WIDTH = 78
PROGRAM = "TARNDOS.COM"
DOCUMENTS = ["TARNDOS.TXT", "TRQFMT.TXT", "LICENSE.TXT"]
PACKAGE = "tarndos"  # the package's file name and its LSM's, for PKG
PACKAGE_FOLDER = "PROGS/TARNDOS/"


class Unfit(Exception):
    pass


def dos_text(source, target, version):
    with open(source, encoding="utf-8") as f:
        lines = f.read().replace("@VERSION@", version).split("\n")
    if lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        if len(line) > WIDTH:
            raise Unfit("%s:%d: %d columns, more than %d" % (source, number, len(line), WIDTH))
        if "\t" in line:
            raise Unfit("%s:%d: a tab, which TYPE and MORE show at another width" % (source, number))
        try:
            line.encode("cp437")
        except UnicodeEncodeError:
            raise Unfit("%s:%d: a character that code page 437 lacks" % (source, number))
    with open(target, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("cp437"))


def lsm(version, date):
    lines = ["Begin3",
             "Title:          TARNDOS",
             "Version:        " + version,
             "Entered-date:   " + date,
             "Description:    Runs a DOS command for the TARN editor, captures its output",
             "Keywords:       TARN, editor, Windows 3.1x, DOS window, command, output",
             "Author:         the TARNDOS authors",
             "Maintained-by:  the TARNDOS authors",
             "Platforms:      DOS (80386 or later), FreeDOS, SvarDOS, Windows 3.1x",
             "Copying-policy: MIT (LICENSE.TXT)",
             "End"]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def write_zip(path, members, date):
    """members: (name, bytes) in the order they go in. Every member gets
    the same date and DOS as its system, so nothing of the machine or the
    hour of the build gets in."""
    stamp = tuple(int(part) for part in date.split("-")) + (0, 0, 0)
    with zipfile.ZipFile(path + ".new", "w") as archive:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0
            info.external_attr = 0x20  # the DOS archive attribute
            archive.writestr(info, data, compresslevel=9)
    os.replace(path + ".new", path)


def archives(folder, output_dir, name, version, date):
    files = {}
    for member in [PROGRAM] + DOCUMENTS:
        path = os.path.join(folder, member)
        if not os.path.isfile(path):
            raise Unfit("%s is missing" % path)
        with open(path, "rb") as f:
            files[member] = f.read()
    write_zip(os.path.join(output_dir, name + ".zip"), [(m, files[m]) for m in [PROGRAM] + DOCUMENTS], date)
    write_zip(os.path.join(output_dir, PACKAGE + ".svp"),
              [("APPINFO/%s.LSM" % PACKAGE.upper(), lsm(version, date))]
              + [(PACKAGE_FOLDER + m, files[m]) for m in [PROGRAM] + DOCUMENTS], date)


def main(args):
    try:
        if len(args) in (3, 4) and args[0] == "dos-text":
            dos_text(args[1], args[2], args[3] if len(args) == 4 else "")
        elif len(args) == 6 and args[0] == "archives":
            archives(*args[1:])
        else:
            print(__doc__.strip(), file=sys.stderr)
            return 2
    except (Unfit, OSError) as problem:
        print("release_files.py: %s" % problem, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
