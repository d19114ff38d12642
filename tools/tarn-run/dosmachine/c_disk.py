"""C: as a disk made for the run, on every machine: a FAT16 hard disk filled
from a folder's tree or from tarn-run's list of the user's folder
(listed_tree.py), and afterwards what DOS left on the run's disks checked
(fat_check.py) and copied back into their folders, or C:'s disk left as it
is beside the list's answer, for tarn-run to check and read in place in
one pass."""

import os
import shutil

from . import disk_files, fat_disk, listed_tree
from .protocol import Damaged

# What C: has free for what DOS writes: this, and as much again as the
# folder takes, so that a copy of all of it fits too.
C_FREE_BYTES = 16 << 20
# Where a run from a list leaves C:'s disk and the list's answer.
LISTED_IMAGE, LISTED_ANSWER = "C.IMG", "C.JSON"


def folder_capacity(first):
    """How many bytes of files and folders (in the largest clusters) C:
    takes from a host folder besides first, the machine's own files in its
    root, (name, host path, attributes)."""
    system = sum(fat_disk.allocated_bytes(os.path.getsize(path)) for _, path, _ in first)
    disk = (fat_disk.MAX_CYLINDERS - 1) * fat_disk.CYLINDER_BYTES - 2 * fat_disk.LARGEST_CLUSTER
    return (disk - C_FREE_BYTES - system) // 2


def make(work, c_dir, first, reserved, mbr, boot_sector=None, c_list=None, cylinders=None):
    """C:'s disk in work: the files of first, (name, host path,
    attributes), in its root in that order, then c_dir's tree, or what
    the list c_list names; reserved, the names in C:'s root that are the
    machine's. From a list, the list's answer (LISTED_ANSWER) goes into
    c_dir. Returns the image and the disk as made (fat_check.Made).
    cylinders: what cylinders_of said of the same, when it was asked
    first."""
    listed = listed_tree.ListedTree(c_list) if c_list is not None else None
    top = [item.dos[0] for item in listed.children(())] if listed else os.listdir(c_dir)
    clash = reserved & {n.upper() for n in top}
    if clash:
        raise ValueError("C: may not hold the machine's own " + ", ".join(sorted(clash)))
    c_image = os.path.join(work, "C.IMG")
    fat_disk.make(c_image, mbr, boot_sector, cylinders or cylinders_of(c_dir, first, listed))
    if listed is not None:
        with listed:
            made = fat_disk.fill(c_image, None, first, listed)
        listed.write_answer(os.path.join(c_dir, LISTED_ANSWER), made)
    else:
        made = fat_disk.fill(c_image, c_dir, first)
    return c_image, made


def cylinders_of(c_dir, first, listed=None):
    """How many cylinders C:'s disk has for c_dir's tree (or what the
    listed_tree.ListedTree listed names) after first; ValueError when it
    is too large."""
    folder_bytes = listed.bytes_on_disk() if listed else tree_bytes(c_dir)
    cylinders = fat_disk.cylinders_for(folder_bytes + sum(os.path.getsize(p) for _, p, _ in first),
                                       C_FREE_BYTES + folder_bytes)
    if cylinders is None:
        raise ValueError("%s is too large for a disk of this machine" % c_dir)
    return cylinders


def copy_out(disks, made, keep_c=None):
    """What DOS left on each disk with a host folder, into that folder:
    the drives it left full, and {letter: [protocol.Damaged]} for the entries
    it left damaged.  disks: (image, host folder or None, names in
    its root that are the machine's), C: first; made: each as
    fat_disk.fill made it.  keep_c: C:'s disk goes into that folder as
    it is, unchecked, and full and damaged say nothing of C:: whoever
    reads its files there checks it as it reads (disk_files.DiskFiles),
    so the disk is walked once."""
    full, damaged = [], {}
    for index, (image, folder, leave) in enumerate(disks):
        if index == 0 and keep_c is not None:
            shutil.move(image, os.path.join(keep_c, LISTED_IMAGE))
            continue
        if folder is None:
            continue
        found = disk_files.copy_out(image, folder, leave, made[index])
        letter = chr(ord("C") + index)
        if found.full:
            full.append(letter)
        if found.damaged:
            damaged[letter] = [Damaged(path, why) for path, why in found.damaged]
    return full, damaged


def tree_bytes(folder):
    """What the files and folders under folder take at most on a disk."""
    sizes, entries = [], []
    for parent, folders, names in os.walk(folder):
        sizes += [os.path.getsize(os.path.join(parent, n)) for n in names]
        entries.append(len(folders) + len(names))
    return fat_disk.tree_bytes(sizes, entries)
