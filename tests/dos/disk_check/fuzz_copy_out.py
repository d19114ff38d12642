#!/usr/bin/python3
"""disk_files.copy_out fed disks that DOS really wrote (corpus/, made by
make_corpus.py), each mutated where a DOS program could strike: bytes of
the boot sector, the FATs and the directories, FAT entries made loops,
cross-links, bad marks or clusters off the disk, and directory entries
given other names, attributes, first clusters and sizes.

Every example is copied out into a folder inside a fresh jail that also
holds, beside it, a file, a folder and a link to a folder outside the
jail, each named as an entry of the disk is; the run must end, raise
nothing, change nothing outside the folder, and leave in it only plain
folders and files under names that DOS holds as they are or that the disk
had.

    fuzz_copy_out.py [--examples N]

A fixed number of examples from a fixed seed, so every run does the same
work; Hypothesis prints the smallest failing example it finds."""

import argparse
import gzip
import os
import shutil
import signal
import stat
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
from dosmachine import disk_files, fat_disk
from dosmachine.dos_names import dos_name

try:
    from hypothesis import HealthCheck, given, settings, strategies as st
except ImportError:
    sys.exit("fuzz_copy_out.py: Debian's python3-hypothesis is missing (scripts/setup test installs it)")

EXAMPLES = 8000
# Long enough for any disk of the corpus many times over: a run that
# takes longer is caught in a loop.
EXAMPLE_SECONDS = 20
# Names a DOS program could write in an entry's 11 name bytes that no
# host name may come from: a '/', NUL, the folder names "." and "..",
# control characters, lower case, blanks, device names, the deleted
# marks, and characters whose capital is not one character of code page
# 437.
CRAFTED_NAMES = [base.ljust(8) + extension.ljust(3) for base, extension in [
    (b"/", b"TXT"), (b"A/B", b"TXT"), (b"..", b""), (b".", b""), (b"..", b"TXT"), (b"\0AME", b"TXT"),
    (b"A\0B", b""), (b"A\x01B", b""), (b"\x1b[2J", b"TXT"), (b"\t", b"TXT"), (b"lower", b"txt"),
    (b"Mixed", b"Txt"), (b"", b""), (b"A B", b"TXT"), (b" AB", b""), (b"CON", b""), (b"NUL", b"TXT"),
    (b"\xe5BC", b""), (b"\x05BC", b""), (b"\x81BER", b"TXT"), (b"\xe1", b""), (b"\xffNAME", b""),
    (b"A.B", b"TXT"), (b"A\\B", b"TXT"), (b"DOCS", b""), (b"MANY", b""), (b"RENAMED", b"TXT")]]
SPECIAL_BYTES = [0x00, 0x01, 0x05, 0x08, 0x0F, 0x10, 0x18, 0x20, 0x2E, 0x2F, 0x3F, 0x40, 0x7F, 0x80, 0xE5, 0xFF]
ATTRIBUTES = [0x00, 0x01, 0x02, 0x04, 0x08, 0x0F, 0x10, 0x11, 0x16, 0x18, 0x20, 0x27, 0x30, 0x40, 0x80, 0xFF]


class CorpusDisk:
    """A disk of the corpus as DOS left it, and where on it what lies."""

    def __init__(self, name, work):
        self.name = name
        with gzip.open(os.path.join(CORPUS, name + ".img.gz")) as packed:
            data = packed.read()
        with open(os.path.join(CORPUS, name + ".leave")) as f:
            self.leave = set(f.read().split())
        self.image = os.path.join(work, name + ".img")
        with open(self.image, "wb") as f:
            f.write(data)
        self.expected = fat_disk.as_made(self.image)
        with fat_disk.Disk(self.image) as disk:
            tree = disk.tree()
            g = disk.geometry
        self.names = {name for entry in tree.entries for name in entry.path}
        self.clusters = g.clusters
        self.cluster_bytes = g.cluster_bytes
        self.fat_entries = g.fat_sectors * 256
        folders = [entry for entry in tree.entries if entry.is_folder]
        self.used = sorted(cluster for entry in tree.entries for cluster in entry.clusters)
        self.folder_clusters = [entry.clusters[0] for entry in folders]
        sector = g.sector_bytes
        self.fats = [(g.fat_start + n * g.fat_sectors) * sector for n in range(g.fats)]
        used_fat = (max(self.used) + 16) * 2
        root = g.root_start * sector
        cluster_at = lambda cluster: (g.data_start + (cluster - 2) * g.per_cluster) * sector
        tables = [(root, data[root:root + g.root_entries * 32])] + \
            [(cluster_at(c), data[cluster_at(c):cluster_at(c) + g.cluster_bytes])
             for entry in folders for c in entry.clusters]
        # Each table's records up to its end mark and the one after it,
        # where a program might add an entry.
        self.slots, ends = [], []
        for start, table in tables:
            for index in range(len(table) // 32):
                self.slots.append(start + index * 32)
                if table[index * 32] == 0 and table[index * 32 + 32:index * 32 + 33] in (b"\0", b""):
                    break
            ends.append(self.slots[-1] + 32)
        self.fields = sorted({data[slot:slot + 11] for slot in self.slots if data[slot] not in (0, 0xE5)})
        files = [c for entry in tree.entries if not entry.is_folder for c in entry.clusters]
        boot = fat_disk.PART_START * sector
        # Byte regions weighted by how much of the reading rests on them;
        # the data of files is read but never believed.
        self.regions = [(boot, boot + 512)] * 3 + \
            [(fat, fat + used_fat) for fat in self.fats] * 2 + [(self.fats[0], root)] + \
            [(root, ends[0])] * 3 + [(root, root + g.root_entries * 32)] + \
            [(start, end) for (start, _), end in zip(tables[1:], ends[1:])] * 2 + \
            [(cluster_at(c), cluster_at(c) + g.cluster_bytes) for c in files[:4]]

    def __repr__(self):
        return self.name


@st.composite
def mutations(draw, disk):
    """One change a DOS program could make, as (kind, where, value)."""
    kind = draw(st.sampled_from(["byte"] * 3 + ["fat"] * 3 + ["name"] * 2 + ["attribute", "first", "size"]))
    if kind == "byte":
        start, end = draw(st.sampled_from(disk.regions))
        offset = draw(st.integers(start, end - 1))
        return "byte", offset, draw(st.one_of(st.sampled_from(SPECIAL_BYTES), st.integers(0, 255)))
    if kind == "fat":
        cluster = draw(st.one_of(st.sampled_from(disk.used), st.integers(0, disk.fat_entries - 1)))
        value = draw(st.one_of(
            st.sampled_from([0, 1, cluster, disk.clusters + 1, disk.clusters + 2, 0xFFEF, 0xFFF0, 0xFFF7, 0xFFF8,
                             0xFFFF]),
            st.sampled_from(disk.used), st.integers(0, 0xFFFF)))
        return "fat", (draw(st.sampled_from(["first FAT", "both FATs"])), cluster), value
    slot = draw(st.sampled_from(disk.slots))
    if kind == "name":
        return "name", slot, draw(st.one_of(st.sampled_from(CRAFTED_NAMES), st.sampled_from(disk.fields),
                                            st.sampled_from(disk.fields).map(bytes.lower),
                                            st.binary(min_size=11, max_size=11)))
    if kind == "attribute":
        return "attribute", slot, draw(st.one_of(st.sampled_from(ATTRIBUTES), st.integers(0, 255)))
    if kind == "first":
        return "first", slot, draw(st.one_of(
            st.sampled_from([0, 1, disk.clusters + 1, disk.clusters + 2, 0xFFF7, 0xFFFF]),
            st.sampled_from(disk.folder_clusters), st.sampled_from(disk.used), st.integers(0, 0xFFFF)))
    cluster = disk.cluster_bytes
    return "size", slot, draw(st.one_of(
        st.sampled_from([0, 1, cluster - 1, cluster, cluster + 1, 3 * cluster, 1 << 31, (1 << 32) - 1]),
        st.integers(0, (1 << 32) - 1)))


def writes(disk, mutation):
    """The (offset, bytes) writes of one mutation."""
    kind, where, value = mutation
    if kind == "byte":
        return [(where, bytes([value]))]
    if kind == "fat":
        copies, cluster = where
        fats = disk.fats[:1] if copies == "first FAT" else disk.fats
        return [(fat + cluster * 2, value.to_bytes(2, "little")) for fat in fats]
    if kind == "name":
        return [(where, value)]
    if kind == "attribute":
        return [(where + 11, bytes([value]))]
    if kind == "first":
        return [(where + 26, value.to_bytes(2, "little"))]
    return [(where + 28, value.to_bytes(4, "little"))]


def snapshot(top, skip):
    """Every path under top but skip, as it is, links not followed: its
    kind, mode and time, and a file's bytes or a link's target."""
    found = {}
    for parent, folders, files in os.walk(top):
        folders[:] = [n for n in folders if os.path.join(parent, n) != skip]
        for name in folders + files + ["."]:
            path = os.path.normpath(os.path.join(parent, name))
            status = os.lstat(path)
            content = None
            if stat.S_ISREG(status.st_mode):
                with open(path, "rb") as f:
                    content = f.read()
            elif stat.S_ISLNK(status.st_mode):
                content = os.readlink(path)
            found[path] = (stat.S_IFMT(status.st_mode), status.st_mode, status.st_mtime_ns, content)
    return found


def make_jail(base):
    """base/jail/scratch, and beside it what no copy may reach: a file, a
    folder and a link to base/outside, named as entries of the disks."""
    jail, outside = os.path.join(base, "jail"), os.path.join(base, "outside")
    for folder in (jail, outside, os.path.join(jail, "scratch"), os.path.join(jail, "DOCS")):
        os.mkdir(folder)
    for path, data in ((os.path.join(jail, "RENAMED.TXT"), b"sentinel file\n"),
                       (os.path.join(jail, "DOCS", "HELLO.TXT"), b"sentinel folder\n"),
                       (os.path.join(outside, "F10"), b"outside the jail\n")):
        with open(path, "wb") as f:
            f.write(data)
    os.symlink(outside, os.path.join(jail, "MANY"))
    return os.path.join(jail, "scratch")


class Hang(Exception):
    pass


def on_alarm(signum, frame):
    raise Hang("copy_out did not end within %d s" % EXAMPLE_SECONDS)


def problems_in(scratch, names):
    """What under scratch is not a plain folder or file under a name DOS
    holds as it is or one the disk had."""
    problems = []
    for parent, folders, files in os.walk(scratch):
        for name in folders + files:
            path = os.path.join(parent, name)
            mode = os.lstat(path).st_mode
            if not (stat.S_ISDIR(mode) or stat.S_ISREG(mode)):
                problems.append("%s is neither a folder nor a file" % path)
            if dos_name(name)[0] != name and name not in names:
                problems.append("%s has a name that DOS does not hold as it is" % path)
    return problems


def check(disk, changes, work):
    undo = []
    with open(disk.image, "r+b") as image:
        for change in changes:
            for offset, data in writes(disk, change):
                undo.append((offset, os.pread(image.fileno(), len(data), offset)))
                os.pwrite(image.fileno(), data, offset)
    base = tempfile.mkdtemp(dir=work)
    try:
        scratch = make_jail(base)
        before = snapshot(base, scratch)
        signal.alarm(EXAMPLE_SECONDS)
        try:
            result = disk_files.copy_out(disk.image, scratch, disk.leave, disk.expected)
        finally:
            signal.alarm(0)
        assert isinstance(result, disk_files.CopyOut), result
        after = snapshot(base, scratch)
        changed = sorted(set(before) ^ set(after) | {p for p in before if p in after and before[p] != after[p]})
        assert not changed, "changed outside the folder: %s" % ", ".join(changed)
        problems = problems_in(scratch, disk.names)
        assert not problems, "; ".join(problems)
    finally:
        shutil.rmtree(base)
        with open(disk.image, "r+b") as image:
            for offset, data in reversed(undo):
                os.pwrite(image.fileno(), data, offset)


def main():
    parser = argparse.ArgumentParser(description="Fuzz disk_files.copy_out with mutated disks that DOS wrote.")
    parser.add_argument("--examples", type=int, default=EXAMPLES)
    options = parser.parse_args()
    signal.signal(signal.SIGALRM, on_alarm)
    work = tempfile.mkdtemp(prefix="tarn-disk-fuzz-")
    try:
        names = sorted(n[:-len(".img.gz")] for n in os.listdir(CORPUS) if n.endswith(".img.gz"))
        disks = [CorpusDisk(name, work) for name in names]

        @settings(max_examples=options.examples, derandomize=True, deadline=None, database=None,
                  suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
        @given(st.data())
        def fuzz(data):
            disk = data.draw(st.sampled_from(disks), label="disk")
            check(disk, data.draw(st.lists(mutations(disk), min_size=1, max_size=6), label="mutations"), work)

        fuzz()
    finally:
        shutil.rmtree(work)
    print("fuzz_copy_out.py: %d examples on %s passed" % (options.examples, ", ".join(names)))


if __name__ == "__main__":
    main()
