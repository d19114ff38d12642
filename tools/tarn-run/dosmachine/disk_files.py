"""What DOS left on a disk made by fat_disk, read back as fat_check
checks it: in place (DiskFiles), or copied into a host folder
(copy_out)."""

import hashlib
import os
import shutil

from . import fat_check, host_tree
from .dos_names import dos_name
from .fat_disk import READ_ONLY, Disk, host_time
from .files import write_all


def empty(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def host_names(folder):
    """The host names under folder by their DOS paths, so that what comes
    back from the disk keeps the case it went in with."""
    found = {}
    for parent, folders, names in os.walk(folder):
        base = found.get(os.path.relpath(parent, folder), ()) if parent != folder else ()
        for name in folders + names:
            dos, _ = dos_name(name)
            if dos is not None:
                found[os.path.relpath(os.path.join(parent, name), folder)] = base + (dos,)
    return {path: tuple(rel.split(os.sep)) for rel, path in found.items()}


class DiskFiles:
    """What DOS left on a disk, read in place: the entries that passed
    fat_check (less the root entries named in leave) by DOS path, each
    file's bytes read from its clusters, whether the disk is full, and the
    entries left out as damaged, (DOS path, why), with the DOS paths of
    the folders that hold one, and the DOS paths of the sound entries left
    out for a DOS device name (fat_check.Tree.devices). expected is the
    disk as_made() gave before DOS had it. full: less free than the
    largest write DOS's own commands make (64 KB) and a cluster, since a
    DOS may store nothing of a write that does not fit whole."""

    def __init__(self, image, leave=(), expected=None):
        self.disk, self.entries, self.full, self.devices = None, {}, False, []
        try:
            disk = Disk(image)
        except fat_check.Unreadable as why:
            self.damaged, self.damaged_in = [((), "the disk as a whole: " + str(why))], {()}
            return
        try:
            tree = disk.tree(expected, leave)
        except fat_check.Unreadable as why:
            disk.close()
            self.damaged, self.damaged_in = [((), "the disk as a whole: " + str(why))], {()}
            return
        self.disk = disk
        self.entries = {entry.path: entry for entry in tree.entries}
        self.damaged, self.damaged_in = list(tree.damaged), set(tree.damaged_in)
        self.devices = list(tree.devices)
        self.full = disk.free_clusters() * disk.cluster_bytes < (64 << 10) + disk.cluster_bytes

    def close(self):
        if self.disk is not None:
            self.disk.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def paths(self):
        """Every DOS path, in the order the disk holds them (a folder
        before what it holds)."""
        return list(self.entries)

    def is_folder(self, path):
        return self.entries[path].is_folder

    def size(self, path):
        return self.entries[path].size

    def read_only(self, path):
        return bool(self.entries[path].attributes & READ_ONLY)

    def mtime_ns(self, path):
        return int(entry_time(self.entries[path]) * 1e9)

    def blocks(self, path):
        """The file's bytes, a cluster at a time."""
        entry, disk = self.entries[path], self.disk
        left = entry.size
        for cluster in entry.clusters:
            disk.file.seek(disk.offset(cluster))
            block = disk.file.read(min(left, disk.cluster_bytes))
            yield block
            left -= len(block)

    def digest(self, path):
        digest = hashlib.sha256()
        for block in self.blocks(path):
            digest.update(block)
        return digest.hexdigest()


class CopyOut:
    """What copy_out found: whether the disk was full, the entries it left
    out as damaged, (DOS path, why), with the DOS paths of the folders
    that hold one, and the DOS paths it left out for a DOS device name."""

    def __init__(self, full, damaged=(), damaged_in=(), devices=()):
        self.full, self.damaged, self.damaged_in = full, list(damaged), set(damaged_in)
        self.devices = list(devices)


def copy_out(image, folder, leave=(), expected=None):
    """The disk's files and folders into folder, which then holds exactly
    those that passed fat_check (DiskFiles), each with its DOS time; a
    name that was there keeps its case. Every write goes through
    host_tree, so nothing lands outside folder. Returns a CopyOut."""
    before = host_names(folder)
    empty(folder)
    with DiskFiles(image, leave, expected) as disk, host_tree.Folder(folder) as out:
        host_paths = {}
        for path in disk.paths():
            host = before.get(path) or host_paths.get(path[:-1], path[:-1]) + (path[-1],)
            host_paths[path] = host
            if disk.is_folder(path):
                out.mkdir(host)
                continue
            descriptor = out.create(host)
            try:
                for block in disk.blocks(path):
                    write_all(descriptor, block)
                mtime = disk.mtime_ns(path)
                os.utime(descriptor, ns=(mtime, mtime))
            finally:
                os.close(descriptor)
        for path in reversed(disk.paths()):
            if disk.is_folder(path):
                mtime = disk.mtime_ns(path)
                out.utime(host_paths[path], (mtime, mtime))
        return CopyOut(disk.full, disk.damaged, disk.damaged_in, disk.devices)


def entry_time(entry):
    return host_time(entry.date, entry.clock)
