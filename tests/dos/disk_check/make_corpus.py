#!/usr/bin/env python3
"""Makes the fuzzer's corpus: D: as each real DOS leaves it after a batch
of MD, ECHO >, COPY, DEL, REN and RD, saved as corpus/MACHINE.img.gz with
the names of the machine's own files in D:'s root in corpus/MACHINE.leave.

    tests/dos/run-suite tests/dos/disk_check/make_corpus.py BUILD_DIR [--machine NAME]...

D: holds only what this repository builds and what DOS writes; the boot
sector's code (the DOS's own) is zeroed before the image is saved, its
jump, name, BPB and 55AA mark kept."""

import argparse
import gzip
import os
import shutil
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
import dosmachine as machine
from dosmachine import disk_files, fat_disk

MACHINES = ["freedos", "msdos4", "edrdos"]
# A line of 60 characters; eight of a file in one COPY /B, twice, make a
# file of several clusters. 80 files make a folder of more than one
# cluster (64 entries of 32 bytes in 2 KB), each on a line of its own, as
# no two DOS shells here read a FOR line with a redirection alike.
LINE = "0123456789" * 6
# Seven folders of 8-letter names, one in the other: 63 characters from
# the root, next to the most DOS keeps as a current directory.
DEEP = ["\\".join("LEVEL%03d" % n for n in range(1, depth + 1)) for depth in range(1, 8)]
BATCH = ["D:", "CD \\",
         "MD DOCS", "MD DOCS\\SUB", "MD DOCS\\SUB\\DEEP", "MD GONE", "MD MANY",
         "ECHO hello> DOCS\\HELLO.TXT",
         "ECHO one line> ONE.TXT",
         "TYPE NUL> EMPTY.DAT",
         "ECHO %s> L1" % LINE,
         "COPY /B L1+L1+L1+L1+L1+L1+L1+L1 L8",
         "COPY /B L8+L8+L8+L8+L8+L8+L8+L8 DOCS\\BIG.BIN",
         "DEL L1", "DEL L8",
         "COPY DOCS\\HELLO.TXT DOCS\\SUB\\DEEP\\COPY.TXT",
         "ECHO x> DOCS\\SUB\\X.TXT",
         "ECHO temp> GONE\\TEMP.TXT",
         "DEL GONE\\TEMP.TXT",
         "RD GONE",
         "REN ONE.TXT RENAMED.TXT"] + \
        ["ECHO file> MANY\\F%02d" % n for n in range(80)] + \
        ["MD \\" + path for path in DEEP] + \
        ["DEL MANY\\F0?", "DEL MANY\\F?5", "C:"]


def stripped(image):
    """The image's bytes with the boot sector's code zeroed."""
    with open(image, "rb") as f:
        data = bytearray(f.read())
    start = fat_disk.PART_START * 512
    data[start + 62:start + 510] = bytes(448)
    return bytes(data)


def make(name, build):
    dos = machine.get(name, build)
    work = tempfile.mkdtemp(prefix="tarn-corpus-")
    c_dir, d_dir = os.path.join(work, "c"), os.path.join(work, "d")
    os.mkdir(c_dir)
    os.mkdir(d_dir)
    saved = {}
    copy_out = disk_files.copy_out

    def saving_copy_out(image, folder, leave=(), expected=None):
        # The machine removes its images after the run: D:'s is kept here
        # before it is read back.
        if folder == d_dir:
            saved["image"], saved["leave"] = stripped(image), sorted(leave)
        return copy_out(image, folder, leave, expected)

    disk_files.copy_out = saving_copy_out
    try:
        result = dos.run(c_dir, BATCH, folders={"D": d_dir}, timeout=120)
    finally:
        disk_files.copy_out = copy_out
    if not result.finished or result.damaged:
        raise SystemExit("make_corpus.py: %s: %s %s" % (name, result.message, result.damaged))
    print("%s: D: holds %s" % (name, sorted(os.listdir(d_dir))))
    shutil.rmtree(work)
    with open(os.path.join(CORPUS, name + ".img.gz"), "wb") as f:
        with gzip.GzipFile(fileobj=f, mode="wb", filename="", mtime=0) as packed:
            packed.write(saved["image"])
    with open(os.path.join(CORPUS, name + ".leave"), "w") as f:
        f.write("".join(n + "\n" for n in saved["leave"]))


def main():
    parser = argparse.ArgumentParser(description="Make the disk fuzzer's corpus on the real-DOS machines.")
    parser.add_argument("build")
    parser.add_argument("--machine", action="append", choices=MACHINES)
    options = parser.parse_args()
    os.makedirs(CORPUS, exist_ok=True)
    for name in options.machine or MACHINES:
        make(name, os.path.abspath(options.build))


if __name__ == "__main__":
    main()
