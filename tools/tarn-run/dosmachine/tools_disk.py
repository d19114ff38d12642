"""A toolchain folder as a drive that DOS reads and cannot change the
folder through (tarn-run --tools): a FAT16 disk made from the survey's
list of the folder (listed_tree.py), the same way as C:'s, kept in the
user's cache and made again only when the folder changed.

The cache holds one image per content: its name is a hash of what the
folder holds (each DOS and host name, size, modification time and whether
it may be written, which gives the read-only attribute), the disk's boot
code and MAKER_VERSION. An image is made under a name of its own in the
cache's folder and renamed into place once whole, under a lock, so two
runs at once make it once and neither sees half of it. A run never
writes the cached image: each run gets a throwaway disk of its own over it
(a QEMU overlay whose backing file is the image, opened read-only, or for
DOSBox, which opens a disk image for writing or not at all, a copy), and
afterwards says whether DOS wrote to it; whatever it wrote is dropped with
that disk."""

import fcntl
import hashlib
import json
import os
import shutil
import subprocess
import time

from . import fat_disk, listed_tree

# Goes up whenever the disks made here change for the same folder, so
# that an image of an older maker is never used.
MAKER_VERSION = 1
# A cached image that no run has used for this long goes when another is
# stored.
UNUSED_SECONDS = 30 * 24 * 3600
BLOCK = 1 << 20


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


def image_for(list_path, work, mbr, boot_sector=None):
    """The disk of the listed folder: the cached one where the folder
    holds what it held when that was made, else one made now and stored.
    A file that could not be read as listed stays off it; that disk goes
    into work, not the cache, so the next run tries again."""
    listed = listed_tree.ListedTree(list_path)
    cache = cache_folder()
    key = content_key(listed, mbr, boot_sector)
    image = os.path.join(cache, key + ".img")
    bin_folder = ("BIN",) in listed.items and listed.items[("BIN",)].is_folder
    with open(os.path.join(cache, key + ".lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(image):
            os.utime(image)
            return Made(image, [], bin_folder)
        part = os.path.join(cache, "%s.%d.part" % (key, os.getpid()))
        try:
            cylinders = fat_disk.cylinders_for(listed.bytes_on_disk(), 0)
            if cylinders is None:
                raise ValueError("%s is too large for a disk of this machine" % listed.folder_path)
            fat_disk.make(part, mbr, boot_sector, cylinders)
            with listed:
                fat_disk.fill(part, None, (), listed)
            left_out = [(rel, why) for _, rel, why in listed.left_out]
            if left_out:
                own = os.path.join(work, os.path.basename(part))
                shutil.move(part, own)
                return Made(own, left_out, bin_folder)
            os.replace(part, image)
        finally:
            if os.path.exists(part):
                os.unlink(part)
    forget_unused(cache, key)
    return Made(image, [], bin_folder)


def forget_unused(cache, kept):
    """Removes the images (and their locks) that no run has used for
    UNUSED_SECONDS, but kept."""
    old = time.time() - UNUSED_SECONDS
    for name in os.listdir(cache):
        key, _, kind = name.partition(".")
        if key == kept or kind != "img":
            continue
        path = os.path.join(cache, name)
        try:
            if os.stat(path).st_mtime < old:
                os.unlink(path)
                os.unlink(os.path.join(cache, key + ".lock"))
        except OSError:
            pass


class RunDisk:
    """One run's throwaway disk over a cached image: for QEMU a qcow2
    overlay whose backing file, the image, QEMU opens read-only; for
    DOSBox a copy. written() says whether DOS wrote to it."""

    def __init__(self, image, work, name, overlay):
        self.image = image
        if overlay:
            self.path = os.path.join(work, name + ".qcow2")
            subprocess.run(["qemu-img", "create", "-q", "-f", "qcow2", "-b", image, "-F", "raw", self.path],
                           check=True, stdout=subprocess.DEVNULL)
        else:
            self.path = os.path.join(work, name + ".IMG")
            shutil.copyfile(image, self.path)
        status = os.stat(self.path)
        self.before = (status.st_size, status.st_mtime_ns)

    def written(self):
        """Whether DOS wrote to the disk: an overlay grows with each
        cluster written; a copy differs from the image. (DOSBox writes a
        program's directory entry back as it was after it ran it, which
        moves the copy's modification time alone.)"""
        if self.path.endswith(".qcow2"):
            return os.stat(self.path).st_size != self.before[0]
        with open(self.path, "rb") as copy, open(self.image, "rb") as image:
            while True:
                block = copy.read(BLOCK)
                if block != image.read(BLOCK):
                    return True
                if not block:
                    return False


class Drive:
    """A toolchain folder's drive in one run: its letter, its throwaway
    disk (a RunDisk) and the disk as made (a Made)."""

    def __init__(self, letter, disk, made):
        self.letter, self.disk, self.made = letter, disk, made


def drives(lists, letters, taken, work, mbr, boot_sector=None, overlay=True):
    """The drives of the toolchain folders' lists, in order, each on the
    next of letters that taken (the run's other drives) leaves free."""
    free = [letter for letter in letters if letter not in taken]
    if len(lists) > len(free):
        raise ValueError("this machine takes %d toolchain folder%s at most" % (len(free), "s" if len(free) != 1 else ""))
    made = []
    for number, (letter, list_path) in enumerate(zip(free, lists)):
        disk = image_for(list_path, work, mbr, boot_sector)
        made.append(Drive(letter, RunDisk(disk.image, work, "TOOLS%d" % number, overlay), disk))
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
