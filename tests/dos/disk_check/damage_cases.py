#!/usr/bin/env python3
"""The disk DOS hands back, damaged on purpose: each row makes a small
FAT16 disk, changes a few bytes of it as a DOS program could, copies it
out and checks which entries came out and which were named damaged, and
why. Nothing may land outside the folder it is copied into.

    damage_cases.py"""

import os
import shutil
import struct
import sys
import tempfile

from dosmachine import disk_files, fat_check, fat_disk

# The disk's tree: files of one and of three clusters, a folder in a folder.
TREE = {"A.TXT": b"a" * 5000, "B.TXT": b"b\n", "SUB/C.TXT": b"c\n", "SUB/DEEP/D.TXT": b"d\n"}
ALL = {"A.TXT", "B.TXT", "SUB", "SUB/C.TXT", "SUB/DEEP", "SUB/DEEP/D.TXT"}


class Image:
    """The image with what a row needs to find in it."""

    def __init__(self, path):
        self.path = path
        with fat_disk.Disk(path) as disk:
            self.geometry = disk.geometry
            self.entries = {"/".join(e.path): e for e in disk.tree().entries}

    def record(self, path):
        """The image offset of the directory entry of path."""
        g = self.geometry
        parent, name = path.rpartition("/")[::2]
        if parent:
            cluster = self.entries[parent].clusters[0]
            start, size = (g.data_start + (cluster - 2) * g.per_cluster) * 512, g.cluster_bytes
        else:
            start, size = g.root_start * 512, g.root_entries * 32
        field = fat_disk.directory_field(name)
        with open(self.path, "rb") as f:
            f.seek(start)
            table = f.read(size)
        for at in range(0, size, 32):
            if table[at:at + 11] == field:
                return start + at
        raise KeyError(path)

    def poke(self, offset, data):
        with open(self.path, "r+b") as f:
            f.seek(offset)
            f.write(data)

    def name(self, path, field):
        self.poke(self.record(path), field)

    def attribute(self, path, value):
        self.poke(self.record(path) + 11, bytes([value]))

    def first(self, path, cluster):
        self.poke(self.record(path) + 26, struct.pack("<H", cluster))

    def size(self, path, size):
        self.poke(self.record(path) + 28, struct.pack("<I", size))

    def fat(self, cluster, value):
        g = self.geometry
        for number in range(g.fats):
            self.poke((g.fat_start + number * g.fat_sectors) * 512 + 2 * cluster, struct.pack("<H", value))

    def clusters(self, path):
        return self.entries[path].clusters


NAME = "a name with a character a DOS name cannot hold"
CASE = "a name that is not an 8.3 name in capitals of code page 437"

# Each row: what the DOS program did, the paths that must be missing from
# the copy (besides), and the damaged entries named, (shown path, why).
ROWS = [
    ("a name that is a host path", lambda i: i.name("A.TXT", b"/tmp/x  txt"), {"A.TXT"},
     [("\\/tmp/x.txt", NAME)]),
    ("a name of '..' in the root", lambda i: i.name("B.TXT", b"..         "), {"B.TXT"}, [("\\..", NAME)]),
    ("'..' as a file in a folder", lambda i: i.name("SUB/C.TXT", b"..         "), {"SUB/C.TXT"},
     [("\\SUB\\..", NAME)]),
    ("a name with NUL and a control character", lambda i: i.name("B.TXT", b"B\0\x1b     TXT"), {"B.TXT"},
     [("\\B\\x00\\x1b.TXT", NAME)]),
    ("a name in lower case", lambda i: i.name("B.TXT", b"b       txt"), {"B.TXT"}, [("\\b.txt", CASE)]),
    ("a DOS device name in lower case", lambda i: i.name("B.TXT", b"aux        "), {"B.TXT"}, [("\\aux", CASE)]),
    ("a name with a blank inside", lambda i: i.name("B.TXT", b"B B     TXT"), {"B.TXT"},
     [("\\B B.TXT", "a name with a blank inside")]),
    ("two entries of one name in a folder: both", lambda i: i.name("SUB/DEEP", b"C       TXT"),
     {"SUB/C.TXT", "SUB/DEEP", "SUB/DEEP/D.TXT"}, [("\\SUB\\C.TXT", "a name that another entry there has too")]),
    ("an attribute bit DOS does not write", lambda i: i.attribute("B.TXT", 0x60), {"B.TXT"},
     [("\\B.TXT", "an attribute byte that DOS does not write")]),
    ("a folder that is a volume label too", lambda i: i.attribute("SUB", 0x18), {"SUB", "SUB/C.TXT", "SUB/DEEP",
                                                                                   "SUB/DEEP/D.TXT"},
     [("\\SUB", "an attribute byte that DOS does not write")]),
    ("a first cluster off the disk", lambda i: i.first("A.TXT", i.geometry.clusters + 2), {"A.TXT"},
     [("\\A.TXT", "a cluster off the disk")]),
    ("a chain that runs in a loop", lambda i: i.fat(i.clusters("A.TXT")[1], i.clusters("A.TXT")[0]), {"A.TXT"},
     [("\\A.TXT", "a cluster chain that runs in a loop")]),
    # The clusters past a file's size still belong to it alone.
    ("a chain past its size cross-linked there: both",
     lambda i: (i.size("A.TXT", 10), i.first("B.TXT", i.clusters("A.TXT")[2])), {"A.TXT", "B.TXT"},
     [("\\B.TXT", "a cluster that \\A.TXT holds too"), ("\\A.TXT", "a cluster that another entry holds too")]),
    ("a chain past its size that runs in a loop there",
     lambda i: (i.size("A.TXT", 10), i.fat(i.clusters("A.TXT")[2], i.clusters("A.TXT")[1])), {"A.TXT"},
     [("\\A.TXT", "a cluster chain that runs in a loop")]),
    ("a chain past its size that leaves the disk there",
     lambda i: (i.size("A.TXT", 10), i.fat(i.clusters("A.TXT")[2], i.geometry.clusters + 2)), {"A.TXT"},
     [("\\A.TXT", "a cluster off the disk")]),
    ("a chain shorter than its size", lambda i: i.size("A.TXT", 1 << 20), {"A.TXT"},
     [("\\A.TXT", "a cluster chain shorter than its size")]),
    ("a cluster marked bad", lambda i: i.fat(i.clusters("A.TXT")[0], fat_check.BAD_CLUSTER), {"A.TXT"},
     [("\\A.TXT", "a cluster marked bad")]),
    ("two files cross-linked: both", lambda i: i.first("B.TXT", i.clusters("A.TXT")[2]), {"A.TXT", "B.TXT"},
     [("\\B.TXT", "a cluster that \\A.TXT holds too"), ("\\A.TXT", "a cluster that another entry holds too")]),
    ("a folder that holds its own parent", lambda i: i.first("SUB/DEEP", i.clusters("SUB")[0]),
     {"SUB", "SUB/C.TXT", "SUB/DEEP", "SUB/DEEP/D.TXT"},
     [("\\SUB\\DEEP", "a cluster that \\SUB holds too"), ("\\SUB", "a cluster that another entry holds too")]),
    ("a folder that is the root", lambda i: i.first("SUB", 0), {"SUB", "SUB/C.TXT", "SUB/DEEP", "SUB/DEEP/D.TXT"},
     [("\\SUB", "a cluster off the disk")]),
]

# What DOSBox's FAT driver leaves: a chain that runs on past the file's
# size, after a file that fills its last cluster (it takes the next one as
# a write reaches the end of one) and after a file created over an old one
# (size 0, the old chain kept). No damage: the file is its size's bytes,
# the rest lost clusters. Each row: what was done, the files' bytes then.
LOST = [
    ("one spare cluster after a file that fills its last one", lambda i: i.size("A.TXT", 2 * i.geometry.cluster_bytes),
     lambda i: {"A.TXT": b"a" * 2 * i.geometry.cluster_bytes}),
    ("two clusters past a file's size", lambda i: i.size("A.TXT", 10), lambda i: {"A.TXT": b"a" * 10}),
    ("an empty file that still holds its chain", lambda i: i.size("A.TXT", 0), lambda i: {"A.TXT": b""}),
]

# Rows on the disk as a whole: its boot sector changed.
WHOLE = [
    ("sectors per cluster that no FAT has", lambda i: i.poke(fat_disk.PART_START * 512 + 13, b"\x03"),
     "its boot sector does not describe a FAT16 disk"),
    ("a root directory of another size", lambda i: i.poke(fat_disk.PART_START * 512 + 17, struct.pack("<H", 256)),
     "its boot sector no longer describes the disk as it was made"),
    ("a disk larger than the image",
     lambda i: (i.poke(fat_disk.PART_START * 512 + 19, bytes(2)), i.poke(fat_disk.PART_START * 512 + 32,
                                                                          struct.pack("<I", 1 << 30))),
     "its boot sector describes a disk larger than the image"),
]


def make_disk(work, tree):
    source = os.path.join(work, "source")
    for path, data in tree.items():
        os.makedirs(os.path.dirname(os.path.join(source, path)), exist_ok=True)
        with open(os.path.join(source, path), "wb") as f:
            f.write(data)
    image = os.path.join(work, "C.IMG")
    fat_disk.make(image, b"")
    fat_disk.fill(image, source)
    shutil.rmtree(source)
    return image


def copied(folder):
    """What came out: each path, with a file's bytes (None for a folder)."""
    found = {}
    for parent, folders, names in os.walk(folder):
        for name in folders + names:
            path = os.path.join(parent, name)
            if os.path.islink(path):
                raise AssertionError("a link in the copy: " + path)
            if os.path.isdir(path):
                data = None
            else:
                with open(path, "rb") as f:
                    data = f.read()
            found[os.path.relpath(path, folder)] = data
    return found


def run(work, tree, mutate):
    """Copies out the disk of tree after mutate; returns what came out
    (copied's), the CopyOut, the problems and the Image as it was before
    mutate. The folder copied into has a sentinel beside it."""
    image = make_disk(work, tree)
    expected = fat_disk.as_made(image)
    image_now = Image(image)
    mutate(image_now)
    jail = os.path.join(work, "jail")
    out = os.path.join(jail, "out")
    os.makedirs(out)
    with open(os.path.join(jail, "SENTINEL"), "wb") as f:
        f.write(b"sentinel")
    result = disk_files.copy_out(image, out, (), expected)
    problems = []
    if sorted(os.listdir(jail)) != ["SENTINEL", "out"]:
        problems.append("the folder beside holds %s" % sorted(os.listdir(jail)))
    found = copied(out)
    shutil.rmtree(work)
    os.mkdir(work)
    return found, result, problems, image_now


def named(result):
    """The damaged entries a CopyOut names, as (shown path, why)."""
    return [(fat_check.shown_path(path), why) for path, why in result.damaged]


def main():
    work = tempfile.mkdtemp(prefix="tarn-disk-check-")
    failed = 0
    checks = []
    for what, mutate, missing, damaged in ROWS:
        found, result, problems, _ = run(work, TREE, mutate)
        if set(found) != ALL - missing:
            problems.append("came out: %s, not %s" % (sorted(found), sorted(ALL - missing)))
        if sorted(named(result)) != sorted(damaged):
            problems.append("named damaged: %s, not %s" % (named(result), damaged))
        checks.append((what, problems))
    for what, mutate, files in LOST:
        found, result, problems, image = run(work, TREE, mutate)
        if set(found) != ALL or result.damaged:
            problems.append("came out %s, damaged %s" % (sorted(found), named(result)))
        for path, data in files(image).items():
            if found.get(path) != data:
                problems.append("%s holds %d bytes, not %d" % (path, len(found.get(path) or b""), len(data)))
        checks.append((what, problems))
    for what, mutate, why in WHOLE:
        found, result, problems, _ = run(work, TREE, mutate)
        if found or named(result) != [("\\", "the disk as a whole: " + why)]:
            problems.append("came out %s, damaged %s" % (sorted(found), named(result)))
        checks.append((what, problems))
    # DOS's services make no folder path over 125 characters: fourteen
    # names of eight, each with its backslash, are 126. One that went in
    # from the host comes back however deep; one that DOS made deeper
    # than both is damaged.
    deep = "/".join(["FOLDER%02d" % n for n in range(1, 15)])
    found, result, problems, _ = run(work, {deep + "/F.TXT": b"f\n"}, lambda i: None)
    if deep + "/F.TXT" not in found or result.damaged:
        problems.append("came out %s, damaged %s" % (sorted(found)[-1:], result.damaged))
    checks.append(("a folder deeper than DOS's path limit that went in", problems))
    shallow = "/".join(deep.split("/")[:13])
    file = shallow + "/FFFFFFFF.TXT"
    found, result, problems, _ = run(work, {file: b"f\n"}, lambda i: i.attribute(file, fat_check.DIRECTORY))
    if file in found or named(result) != [("\\" + file.replace("/", "\\"), "a folder deeper than DOS's path limit")]:
        problems.append("came out %s, damaged %s" % (sorted(found)[-1:], named(result)))
    checks.append(("a folder made deeper than DOS's path limit", problems))
    # DOSBox without a serial port makes a file AUX, which DOS opens as
    # the device wherever there is one: not damage, but no host file.
    found, result, problems, _ = run(work, TREE, lambda i: i.name("SUB/C.TXT", b"AUX     TXT"))
    if set(found) != ALL - {"SUB/C.TXT"} or result.damaged or result.devices != [("SUB", "AUX.TXT")]:
        problems.append("came out %s, damaged %s, devices %s" % (sorted(found), named(result), result.devices))
    checks.append(("a file under a DOS device name: left out and named as such, not damaged", problems))
    found, result, problems, _ = run(work, TREE, lambda i: None)
    if set(found) != ALL or result.damaged:
        problems.append("came out %s, damaged %s" % (sorted(found), result.damaged))
    checks.append(("a disk as it was made: all of it, nothing damaged", problems))

    for what, problems in checks:
        print("%s %s%s" % ("FAIL" if problems else "PASS", what, ": " + "; ".join(problems) if problems else ""))
        failed += bool(problems)
    shutil.rmtree(work)
    print("%d passed, %d failed" % (len(checks) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
