"""The QEMU machines' hard disks: FAT16 images made as DOS FDISK and FORMAT
lay them out, filled from host folders under exact DOS names, times and
attributes (disk_files.py reads them back).  Files and folders are written here rather than
through mtools, so that a name is never shortened, given a long-name entry
or changed in case, and the directory holds the times the host gave."""

import math
import os
import struct
import subprocess
import time
from array import array

from . import fat_check
from .dos_names import directory_field, dos_name

# 16 heads, 63 sectors a track, the partition from the second track on.
# QEMU takes the geometry from the partition table; 1,024 cylinders is
# what the BIOS's disk services reach.
HEADS, SECTORS = 16, 63
PART_START = SECTORS
CYLINDER_BYTES = HEADS * SECTORS * 512
MIN_CYLINDERS, MAX_CYLINDERS = 32, 1024
ROOT_ENTRIES = 512          # FORMAT's root directory on a hard disk
LARGEST_CLUSTER = 8192      # the clusters of the largest disk made here
# mkfs.fat lives in /usr/sbin, which a user's PATH may lack.
MKFS_ENV = dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")

READ_ONLY, HIDDEN, SYSTEM, DIRECTORY, ARCHIVE = (fat_check.READ_ONLY, fat_check.HIDDEN, fat_check.SYSTEM,
                                                 fat_check.DIRECTORY, fat_check.ARCHIVE)


class DiskFull(Exception):
    """What was to be written does not fit on the disk."""


def chs(lba):
    cylinder, rest = divmod(lba, HEADS * SECTORS)
    head, sector = divmod(rest, SECTORS)
    return bytes([head, ((cylinder >> 2) & 0xC0) | (sector + 1), cylinder & 0xFF])


def cylinders_for(content_bytes, free_bytes):
    """The cylinders of a disk that holds content_bytes of files and
    folders (each counted in whole clusters of the largest size) and has
    free_bytes left; None when no disk made here is that large."""
    needed = math.ceil((content_bytes + free_bytes) / CYLINDER_BYTES) + 1
    cylinders = max(MIN_CYLINDERS, needed)
    return cylinders if cylinders <= MAX_CYLINDERS else None


def allocated_bytes(size):
    """What a file of size bytes (or a folder) takes at most on a disk made
    here."""
    return max(1, math.ceil(size / LARGEST_CLUSTER)) * LARGEST_CLUSTER


def tree_bytes(file_sizes, folder_entries):
    """What a tree takes at most on a disk made here: each file of
    file_sizes, and each folder (the root among them) by the entries of
    folder_entries it holds, 32 bytes each and its own two."""
    return sum(allocated_bytes(size) for size in file_sizes) + \
        sum(allocated_bytes((entries + 2) * 32) for entries in folder_entries)


def listed_bytes(items):
    """What a tree given as (DOS path, is_folder, size) takes at most on a
    disk made here (tree_bytes)."""
    entries, sizes = {(): 0}, []
    for path, is_folder, size in items:
        entries[path[:-1]] = entries.get(path[:-1], 0) + 1
        if is_folder:
            entries.setdefault(path, 0)
        else:
            sizes.append(size)
    return tree_bytes(sizes, entries.values())


def make(image, mbr_code, boot_code=None, cylinders=MIN_CYLINDERS):
    """A hard disk image with one active FAT16 partition over all of it,
    formatted as DOS FORMAT does (one reserved sector, no alignment); with
    boot_code (a FAT16 boot sector) it boots."""
    total = cylinders * HEADS * SECTORS
    size = total - PART_START
    # Type 04h holds fewer than 65,536 sectors; a larger FAT16 partition
    # is type 06h, which DOS knows from 4.0 on.
    kind = 0x04 if size < 65536 else 0x06
    mbr = bytearray(mbr_code.ljust(512, b"\0"))
    mbr[446:462] = (bytes([0x80]) + chs(PART_START) + bytes([kind]) + chs(total - 1)
                    + struct.pack("<II", PART_START, size))
    mbr[510:512] = b"\x55\xaa"
    with open(image, "wb") as f:
        f.write(mbr)
        f.truncate(total * 512)
    subprocess.run(["mkfs.fat", "-F", "16", "-a", "-R", "1", "-r", str(ROOT_ENTRIES), "-g", "%d/%d" % (HEADS, SECTORS),
                    "-h", str(PART_START), "--offset", str(PART_START), image, str(size // 2)],
                   check=True, stdout=subprocess.DEVNULL, env=MKFS_ENV)
    if boot_code:
        # The boot sector's code around the BPB that mkfs.fat wrote, and
        # its name for the DOS that formatted the disk when it has one:
        # MS-DOS trusts the BPB of a disk only under a name it knows.
        with open(image, "r+b") as f:
            f.seek(PART_START * 512)
            sector = bytearray(f.read(512))
            sector[0:3] = boot_code[0:3]
            if boot_code[3:11].strip(b"\0"):
                sector[3:11] = boot_code[3:11]
            sector[0x3E:512] = boot_code[0x3E:512]
            f.seek(PART_START * 512)
            f.write(sector)


def fat_time(seconds):
    """The (date, time) words of a directory entry for a host time: local
    time, to two seconds, within the years FAT can hold."""
    t = time.localtime(seconds)
    if t.tm_year < 1980:
        return (1 << 5) | 1, 0
    if t.tm_year > 2107:
        return (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29
    return (((t.tm_year - 1980) << 9) | (t.tm_mon << 5) | t.tm_mday,
            (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2))


def host_time(date, clock):
    """The host time of a directory entry's date and time words."""
    year, month, day = 1980 + (date >> 9), max(1, (date >> 5) & 15), max(1, date & 31)
    hour, minute, second = min(clock >> 11, 23), min((clock >> 5) & 63, 59), min((clock & 31) * 2, 59)
    return time.mktime((year, month, day, hour, minute, second, 0, 0, -1))


class Disk:
    """The FAT16 partition of an image made by make(), open for reading and
    writing."""

    def __init__(self, image):
        self.file = open(image, "r+b")
        self.file.seek(PART_START * 512)
        self.geometry = fat_check.Geometry(self.file.read(512), os.fstat(self.file.fileno()).st_size, PART_START)
        g = self.geometry
        self.sector, self.per_cluster, self.fats, self.root_entries = \
            g.sector_bytes, g.per_cluster, g.fats, g.root_entries
        self.media, self.fat_sectors, self.fat_start, self.root_start = g.media, g.fat_sectors, g.fat_start, g.root_start
        self.data_start, self.cluster_bytes, self.clusters = g.data_start, g.cluster_bytes, g.clusters

    def close(self):
        self.file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def offset(self, cluster):
        return (self.data_start + (cluster - 2) * self.per_cluster) * self.sector

    def tree(self, expected=None, leave=()):
        """The disk's checked files and folders (fat_check.Tree)."""
        return fat_check.read_tree(self.file, os.fstat(self.file.fileno()).st_size, PART_START, expected, leave)

    def free_clusters(self):
        self.file.seek(self.fat_start * self.sector)
        fat = array("H")
        fat.frombytes(self.file.read(self.fat_sectors * self.sector))
        return sum(1 for value in fat[2:self.clusters + 2] if value == 0)

    def sector_of(self, name, offset):
        """The sector of the image that holds byte offset of the file name
        in the root directory."""
        for entry in self.tree().entries:
            if entry.path == (name.upper(),):
                cluster = entry.clusters[offset // self.cluster_bytes]
                return self.data_start + (cluster - 2) * self.per_cluster + offset % self.cluster_bytes // self.sector
        raise ValueError("%s is not in the root directory" % name)


def as_made(image):
    """What a freshly made disk is, to compare with what DOS hands back:
    its boot sector's layout and its deepest folder."""
    with Disk(image) as disk:
        # The disk as made is ours: any depth is its own.
        unbounded = fat_check.Made(disk.geometry.key(), 1 << 30)
        folders = [len(fat_check.shown_path(e.path)) for e in disk.tree(unbounded).entries if e.is_folder]
        return fat_check.Made(disk.geometry.key(), max(folders, default=0))


class Writer:
    """Fills a freshly made disk: files and folders take clusters in the
    order they are added, each file in one run, so that the first files
    of the root (a DOS's system files) lie at the start of the data."""

    def __init__(self, disk):
        self.disk = disk
        self.fat = array("H", [0]) * (disk.clusters + 2)
        self.fat[0], self.fat[1] = 0xFF00 | disk.media, 0xFFFF
        self.free = 2
        self.root = []
        self.deepest = 0  # the longest folder path written, as DOS shows it

    def allocate(self, size):
        """The first of enough clusters for size bytes (none for 0), chained."""
        if size == 0:
            return 0
        count = math.ceil(size / self.disk.cluster_bytes)
        first = self.free
        if first + count > self.disk.clusters + 2:
            raise DiskFull("%d bytes more do not fit on the disk" % size)
        for cluster in range(first, first + count - 1):
            self.fat[cluster] = cluster + 1
        self.fat[first + count - 1] = 0xFFFF
        self.free += count
        return first

    @staticmethod
    def record(field, attributes, mtime, cluster, size):
        # The time goes in twice: as the time of the last write, which the
        # DOS kernels read, and as the creation time, which is all that
        # DOSBox's FAT driver reads (for DIR, FindFirst and AX=5700h); a
        # kernel of before creation times keeps those bytes as they are.
        date, clock = fat_time(mtime)
        return field + struct.pack("<BBBHHHHHHHI", attributes, 0, 0, clock, date, 0, 0, clock, date, cluster, size)

    def add_file(self, table, name, path, attributes=0):
        """The host file at path as name in a folder's table (a list)."""
        status = os.stat(path)
        size = status.st_size
        cluster = self.allocate(size)
        self.disk.file.seek(self.disk.offset(cluster))
        copied = 0
        with open(path, "rb") as source:
            while True:
                block = source.read(1 << 20)
                if not block:
                    break
                copied += len(block)
                if copied > size:
                    break
                self.disk.file.write(block)
        if copied != size:
            raise OSError("%s changed while it was copied" % path)
        if not status.st_mode & 0o222:
            attributes |= READ_ONLY
        table.append(self.record(directory_field(name), attributes | ARCHIVE, status.st_mtime, cluster, size))

    def add_folder(self, table, dos_path, path, parent_cluster):
        """The host folder at path, with all it holds, as the folder of that
        DOS path in its parent's table."""
        names = sorted(os.listdir(path))
        self.folder(table, dos_path, len(names), os.stat(path).st_mtime, parent_cluster,
                    lambda own, cluster: self.add_tree(own, path, names, cluster, dos_path))

    def folder(self, table, dos_path, entries, mtime, parent_cluster, fill):
        """A folder of room for entries entries at dos_path, in its parent's
        table; fill(its own table, its cluster) adds what it holds."""
        name = dos_path[-1]
        self.deepest = max(self.deepest, len(fat_check.shown_path(dos_path)))
        size = math.ceil((entries + 2) * 32 / self.disk.cluster_bytes) * self.disk.cluster_bytes
        cluster = self.allocate(size)
        own = [self.record(b".".ljust(11), DIRECTORY, mtime, cluster, 0),
               self.record(b"..".ljust(11), DIRECTORY, mtime, parent_cluster, 0)]
        fill(own, cluster)
        table.append(self.record(directory_field(name), DIRECTORY, mtime, cluster, 0))
        self.disk.file.seek(self.disk.offset(cluster))
        self.disk.file.write(b"".join(own).ljust(size, b"\0"))

    def add_tree(self, table, folder, names, cluster=0, dos_folder=()):
        """Each of names in the host folder (dos_folder on the disk), files
        first, then folders with what they hold; each name must be one that
        DOS holds as it is, and goes in as its DOS name."""
        paths, seen = [], set()
        for name in names:
            dos, why = dos_name(name)
            if dos is None or dos in seen:
                raise ValueError("%s: %s" % (os.path.join(folder, name),
                                             why or "another name there is the same in DOS"))
            seen.add(dos)
            paths.append((dos, os.path.join(folder, name)))
        for dos, path in paths:
            if not os.path.isdir(path):
                self.add_file(table, dos, path)
        for dos, path in paths:
            if os.path.isdir(path):
                self.add_folder(table, dos_folder + (dos,), path, cluster)

    def add_listed(self, table, listed, dos_folder=(), cluster=0):
        """The items of a listed_tree.ListedTree directly in dos_folder,
        files first, then folders with what they hold. A file that cannot
        be read as listed gives its clusters back and stays off the disk."""
        children = listed.children(dos_folder)
        for item in children:
            if item.is_folder:
                continue
            first = self.allocate(item.size)
            self.disk.file.seek(self.disk.offset(first))
            if not listed.copy(item, self.disk.file.write):
                self.release(first, item.size)
                continue
            attributes = ARCHIVE | (0 if item.mode & 0o222 else READ_ONLY)
            table.append(self.record(directory_field(item.dos[-1]), attributes, item.mtime_ns / 1e9, first,
                                     item.size))
        for item in children:
            if item.is_folder:
                self.folder(table, item.dos, len(listed.children(item.dos)), item.mtime_ns / 1e9, cluster,
                            lambda own, own_cluster, item=item: self.add_listed(own, listed, item.dos, own_cluster))

    def release(self, first, size):
        """Gives back the clusters of the last allocation, first's, of size
        bytes."""
        if size == 0:
            return
        count = math.ceil(size / self.disk.cluster_bytes)
        for cluster in range(first, first + count):
            self.fat[cluster] = 0
        self.free = first

    def finish(self):
        """Writes the root directory and the FATs."""
        if len(self.root) > self.disk.root_entries:
            raise DiskFull("the root directory holds %d entries, not %d" % (self.disk.root_entries, len(self.root)))
        self.disk.file.seek(self.disk.root_start * self.disk.sector)
        self.disk.file.write(b"".join(self.root))
        table = self.fat.tobytes().ljust(self.disk.fat_sectors * self.disk.sector, b"\0")
        for number in range(self.disk.fats):
            self.disk.file.seek((self.disk.fat_start + number * self.disk.fat_sectors) * self.disk.sector)
            self.disk.file.write(table)


def fill(image, folder, first=(), listed=None):
    """Writes into the root of a freshly made disk the files named in
    first, (name, host path, attributes), in that order, and then every
    file and folder under folder (names must be DOS names), or what a
    listed_tree.ListedTree names.  Returns the disk as made (as_made's
    Made), from what was written."""
    with Disk(image) as disk:
        writer = Writer(disk)
        for name, path, attributes in first:
            writer.add_file(writer.root, name, path, attributes)
        if listed is not None:
            writer.add_listed(writer.root, listed)
        elif folder is not None:
            writer.add_tree(writer.root, folder, sorted(os.listdir(folder)))
        writer.finish()
        return fat_check.Made(disk.geometry.key(), writer.deepest)
