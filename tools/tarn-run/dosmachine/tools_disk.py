"""A toolchain folder as a drive that DOS reads and cannot change the
folder through (tarn-run --tools): made from the survey's list of the
folder (listed_tree.py), the same way as C:'s, kept in the user's cache
and made again only when the folder changed. For the QEMU machines it is
a FAT16 disk; for DOSBox a folder of what DOS holds under its DOS names,
which DOSBox mounts as a drive (MOUNT): with two FAT disk images mounted
(IMGMOUNT), C:'s and another, DOSBox 0.74-3 read wrong bytes from the
other's files (make ran NASM from E: once; the second NASM it started
said "not COFF", the disk byte for byte as made), and with the tools on
C:'s disk the same build ran.

The cache holds one image per content: its name is a hash of what the
folder holds (each DOS and host name, size, modification time and whether
it may be written, which gives the read-only attribute), the disk's boot
code and MAKER_VERSION. An image is made under a name of its own in the
cache's folder and renamed into place once whole, under a lock, so two
runs at once make it once and neither sees half of it. A run never
writes the cached image: each QEMU run gets a throwaway disk of its own
over it (a qcow2 overlay whose backing file is the image, opened
read-only: QEMU refuses a read-only IDE hard disk), and afterwards says
whether DOS wrote to it; whatever it wrote is dropped with that disk.
DOSBox's sandbox binds the cached folder read-only, and DOSBox refuses
each write there the DOS way ("Copy failure", "Unable to delete",
"Unable to make"); without the sandbox DOSBox gets a copy of the folder
for the run instead, and the same line says when DOS wrote to it."""

import fcntl
import hashlib
import json
import os
import shutil
import struct
import subprocess
import time

from . import fat_disk, listed_tree

# Goes up whenever the disks made here change for the same folder, so
# that an image of an older maker is never used.
MAKER_VERSION = 1
# A cached image that no run has used for this long goes when another is
# stored.
UNUSED_SECONDS = 30 * 24 * 3600
PART_SECONDS = 24 * 3600


def cache_folder():
    """${XDG_CACHE_HOME:-~/.cache}/tarn/tools-disks, made where missing."""
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    folder = os.path.join(base, "tarn", "tools-disks")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return folder


def content_key(listed, mbr, boot_sector):
    """The hash that names the image of what the list holds."""
    items = sorted([list(item.dos), list(item.host), item.is_folder, item.size, item.mtime_ns,
                    bool(item.mode & 0o222)] for item in listed.items.values())
    digest = hashlib.sha256(json.dumps([MAKER_VERSION, items]).encode())
    digest.update(hashlib.sha256(mbr).digest() + hashlib.sha256(boot_sector or b"").digest())
    return digest.hexdigest()


class Made:
    """The image for one run: its path (in the cache, or in the run's own
    folder where it could not be cached) and what stayed off it, as
    (host path, why)."""

    def __init__(self, image, left_out, has_bin):
        self.image, self.left_out, self.has_bin = image, left_out, has_bin


def cached(list_path, work, kind, make):
    """The image (kind "img") or folder ("dir") of the listed folder: the
    cached one where the folder holds what it held when that was made,
    else one that make(path, listed) makes now, then stored. A file that
    could not be read as listed stays off it; that one goes into work,
    not the cache, so the next run tries again."""
    listed = listed_tree.ListedTree(list_path)
    cache = cache_folder()
    key = content_key(listed, *make.boot) + "." + kind
    made = os.path.join(cache, key)
    bin_folder = ("BIN",) in listed.items and listed.items[("BIN",)].is_folder
    with open(os.path.join(cache, key + ".lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(made):
            os.utime(made)
            return Made(made, [], bin_folder)
        part = os.path.join(cache, "%s.%d.part" % (key, os.getpid()))
        try:
            with listed:
                make(part, listed)
            left_out = [(rel, why) for _, rel, why in listed.left_out]
            if left_out:
                own = os.path.join(work, os.path.basename(part))
                shutil.move(part, own)
                return Made(own, left_out, bin_folder)
            os.rename(part, made)
        finally:
            remove(part)
    forget_unused(cache, key)
    return Made(made, [], bin_folder)


class DiskMaker:
    """Makes a FAT16 disk of a list, with the machine's boot code."""

    def __init__(self, mbr, boot_sector):
        self.boot = (mbr, boot_sector)

    def __call__(self, path, listed):
        cylinders = fat_disk.cylinders_for(listed.bytes_on_disk(), 0)
        if cylinders is None:
            raise ValueError("%s is too large for a disk of this machine" % listed.folder_path)
        fat_disk.make(path, *self.boot, cylinders)
        fat_disk.fill(path, None, (), listed)


class FolderMaker:
    """Makes a folder of what a list names, under the DOS names, with the
    host's modification times (DOSBox shows them)."""
    boot = (b"folder", None)

    def __call__(self, path, listed):
        os.mkdir(path)
        self.fill(path, listed, ())

    def fill(self, path, listed, dos_folder):
        for item in listed.children(dos_folder):
            target = os.path.join(path, item.dos[-1])
            if item.is_folder:
                os.mkdir(target)
                self.fill(target, listed, item.dos)
            else:
                with open(target, "wb") as file:
                    if not listed.copy(item, file.write):
                        file.close()
                        os.unlink(target)
                        continue
            os.utime(target, ns=(item.mtime_ns, item.mtime_ns))


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.exists(path):
        os.unlink(path)


def forget_unused(cache, kept):
    """Removes the images and folders (and their locks) that no run has
    used for UNUSED_SECONDS, but kept."""
    old = time.time() - UNUSED_SECONDS
    for name in os.listdir(cache):
        if name == kept or name.endswith(".lock"):
            continue
        path = os.path.join(cache, name)
        try:
            # A part a run left half made (it was killed) is as old as its
            # last write.
            if os.stat(path).st_mtime < (time.time() - PART_SECONDS if name.endswith(".part") else old):
                remove(path)
                if not name.endswith(".part"):
                    os.unlink(path + ".lock")
        except OSError:
            pass


class Overlay:
    """One QEMU run's throwaway disk over a cached image: a qcow2 overlay
    whose backing file, the image, QEMU opens read-only."""

    def __init__(self, image, work, name):
        self.image = image
        self.path = os.path.join(work, name + ".qcow2")
        subprocess.run(["qemu-img", "create", "-q", "-f", "qcow2", "-b", image, "-F", "raw", self.path],
                       check=True, stdout=subprocess.DEVNULL)
        self.size = os.stat(self.path).st_size

    def written(self):
        """Whether DOS wrote to the disk: the overlay grows with each
        cluster written."""
        return os.stat(self.path).st_size != self.size


class Logical:
    """A toolchain drive for a DOS that sees two hard disks at most
    (MS-DOS 4.00): the cached disk's partition as a logical drive in an
    extended partition after D:'s own on D:'s disk, copied there for the
    run; DOS gives it the letter after the hard disks' first partitions
    (E:). written() compares it with the cached disk afterwards."""

    def __init__(self, image):
        self.image = self.path = image
        self.start = None

    def attach(self, disk):
        """Puts the drive at the end of the disk image disk, made by
        fat_disk.make: an extended partition of the whole cached disk,
        whose first sector (the extended boot record) gives the logical
        partition at the same place as the cached disk's own table, so
        that its boot sector's hidden sectors hold as they are."""
        self.path = disk
        with open(self.image, "rb") as source, open(disk, "r+b") as target:
            own = os.fstat(source.fileno()).st_size // 512
            self.start = os.fstat(target.fileno()).st_size // 512
            record = bytearray(source.read(512))
            entry = record[446:462]
            size = struct.unpack_from("<I", entry, 12)[0]
            record[0:446] = bytes(446)
            record[446:462] = (bytes([0]) + fat_disk.chs(self.start + fat_disk.PART_START) + entry[4:5]
                               + fat_disk.chs(self.start + fat_disk.PART_START + size - 1) + entry[8:16])
            target.seek(self.start * 512)
            target.write(record)
            source.seek(512)
            target.seek((self.start + 1) * 512)
            shutil.copyfileobj(source, target, 1 << 20)
            target.seek(0)
            table = bytearray(target.read(512))
            table[462:478] = (bytes([0]) + fat_disk.chs(self.start) + bytes([0x05])
                              + fat_disk.chs(self.start + own - 1) + struct.pack("<II", self.start, own))
            target.seek(0)
            target.write(table)

    def written(self):
        with open(self.path, "rb") as disk, open(self.image, "rb") as image:
            disk.seek((self.start + 1) * 512)
            image.seek(512)
            while True:
                block = disk.read(1 << 20)
                if block != image.read(1 << 20):
                    return True
                if not block:
                    return False


class SharedFolder:
    """DOSBox's drive of a cached folder that its sandbox binds
    read-only: DOSBox refuses each write."""

    def __init__(self, folder):
        self.image = self.path = folder

    @staticmethod
    def written():
        return False


class FolderCopy:
    """DOSBox's drive without its sandbox: a copy of the cached folder,
    thrown away after the run; written() says whether DOS changed it."""

    def __init__(self, folder, work, name):
        self.image, self.path = folder, os.path.join(work, name)
        shutil.copytree(folder, self.path)
        self.before = tree(self.path)

    def written(self):
        return tree(self.path) != self.before


def tree(folder):
    """Each name under folder with its size and modification time."""
    seen = []
    for parent, folders, names in os.walk(folder):
        for name in sorted(folders + names):
            status = os.lstat(os.path.join(parent, name))
            seen.append((os.path.relpath(os.path.join(parent, name), folder), status.st_size, status.st_mtime_ns))
    return sorted(seen)


class Drive:
    """A toolchain folder's drive in one run: its letter, its throwaway
    disk or folder for the run (an Overlay, a SharedFolder or a FolderCopy)
    and what it was made as (a Made)."""

    def __init__(self, letter, disk, made):
        self.letter, self.disk, self.made = letter, disk, made


def drives(lists, letters, taken, work, mbr=None, boot_sector=None, shared=False, logical=False):
    """The drives of the toolchain folders' lists, in order, each on the
    next of letters that taken (the run's other drives) leaves free: FAT16
    disks with that boot code (mbr), each under an overlay, or with
    logical, a logical drive that D:'s disk gets (Logical); or without
    mbr folders (DOSBox's), shared read-only (shared: the sandbox binds
    them so) or copied."""
    free = [letter for letter in letters if letter not in taken]
    if len(lists) > len(free):
        raise ValueError("this machine takes %d toolchain folder%s at most" % (len(free), "s" if len(free) != 1 else ""))
    made = []
    for number, (letter, list_path) in enumerate(zip(free, lists)):
        name = "TOOLS%d" % number
        if mbr is not None:
            disk = cached(list_path, work, "img", DiskMaker(mbr, boot_sector))
            made.append(Drive(letter, Logical(disk.image) if logical else Overlay(disk.image, work, name), disk))
        else:
            folder = cached(list_path, work, "dir", FolderMaker())
            made.append(Drive(letter, SharedFolder(folder.image) if shared else FolderCopy(folder.image, work, name),
                              folder))
    return made


def path_line(drives, path):
    """The batch line that puts each toolchain drive's root, and its BIN
    where it has one, before path (the machine's PATH) in that order."""
    if not drives:
        return []
    folders = []
    for drive in drives:
        folders.append("%s:\\" % drive.letter)
        if drive.made.has_bin:
            folders.append("%s:\\BIN" % drive.letter)
    return ["@PATH " + ";".join(folders + ([path] if path else []))]


def dropped(drives):
    """The letters of the drives that DOS wrote to, whose writes were
    dropped, and what stayed off each as [letter, host path, why]."""
    return ([drive.letter for drive in drives if drive.disk.written()],
            [[drive.letter, rel, why] for drive in drives for rel, why in drive.made.left_out])
