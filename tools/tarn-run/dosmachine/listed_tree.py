"""A C: filled straight from a host folder by a list of what goes in, as
tarn-run's survey of the user's folder names it, instead of from a copy.

The list (JSON, a protocol.CList) names the folder, by its path and its
identity (device and inode), and where the list's maker hands the machine
the folder open (tarn-run does), the number of that descriptor, which is
then the folder read, wherever its path leads by now; and, for each file and folder that
goes in, its DOS path, its host path and the status it had when the list
was made. A folder that is not the one listed is refused whole. Each file is read through the folder's descriptors, never through a
link, and only while it is still the file that was listed (same device,
inode, size, modification and change time: any write or rename since
moves one of them) and holds exactly its size; what fails
stays off the disk and is named in the answer. The answer (JSON, a
protocol.ListAnswer) gives
each file's SHA-256 as it went in, what stayed off, and the disk as made,
so that the disk can be read back in place (disk_files.DiskFiles)."""

import hashlib
import os
import stat

from . import fat_disk, host_tree
from .protocol import CList, ListAnswer, Listed

BLOCK = 1 << 20


def write_list(path, folder, items, opened=None):
    """Writes the list: folder, and items as (DOS path, host path,
    is_folder, os.stat_result) in any order; opened, the folder as a
    host_tree.Folder whose descriptor the machine inherits (None: the
    machine opens folder)."""
    if opened is None:
        with host_tree.Folder(folder) as opened_here:
            identity = opened_here.identity()
    else:
        identity = opened.identity()
    listed = tuple(Listed(tuple(dos), tuple(host), is_folder, status.st_size, status.st_mtime_ns, status.st_mode,
                          status.st_dev, status.st_ino, status.st_ctime_ns) for dos, host, is_folder, status in items)
    CList(folder, tuple(identity), opened.fd if opened else None, listed).write(path)


def read_answer(path):
    """The answer the machine wrote (a protocol.ListAnswer)."""
    return ListAnswer.read(path)


class ListedTree:
    """The list, open for filling a disk: children of each DOS folder in
    order of their DOS names, and each file's content read as checked."""

    def __init__(self, path):
        listed = CList.read(path)
        self.folder_path, self.identity, self.descriptor = listed.folder, listed.identity, listed.descriptor
        self.items = {item.dos: item for item in listed.items}
        self.by_folder = {}
        for dos in sorted(self.items):
            self.by_folder.setdefault(dos[:-1], []).append(self.items[dos])
        self.digests, self.left_out = {}, []
        self.folder = None

    def __enter__(self):
        self.folder = host_tree.Folder(self.folder_path, None if self.descriptor is None else os.dup(self.descriptor))
        if self.folder.identity() != self.identity:
            self.folder.close()
            raise ValueError("%s is no longer the folder that was listed" % self.folder_path)
        return self

    def __exit__(self, *exc):
        self.folder.close()

    def children(self, dos_folder):
        """The items directly in a DOS folder (() is the root), by DOS name."""
        return self.by_folder.get(dos_folder, [])

    def bytes_on_disk(self):
        """What the listed files and folders take at most on a disk."""
        return fat_disk.listed_bytes((dos, item.is_folder, item.size) for dos, item in self.items.items())

    def copy(self, item, write):
        """Hands the file's bytes to write, block by block, hashing them;
        False when it is no longer the file listed or cannot be read whole
        (write may have had part of it), and then it is named in the
        answer and must stay off the disk."""
        try:
            descriptor = self.folder.open_for_reading(item.host)
        except OSError as error:
            self.leave(item, error.strerror or str(error))
            return False
        try:
            status = os.fstat(descriptor)
            if not stat.S_ISREG(status.st_mode) or (status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns,
                                                    status.st_ctime_ns) != (item.dev, item.ino, item.size,
                                                                            item.mtime_ns, item.ctime_ns):
                self.leave(item, "it changed before it went to DOS")
                return False
            digest, read = hashlib.sha256(), 0
            while read < item.size:
                block = os.read(descriptor, min(BLOCK, item.size - read))
                if not block:
                    break
                digest.update(block)
                write(block)
                read += len(block)
            if read != item.size or os.read(descriptor, 1):
                self.leave(item, "it changed while it was read")
                return False
        except OSError as error:
            self.leave(item, error.strerror or str(error))
            return False
        finally:
            os.close(descriptor)
        self.digests["\\".join(item.dos)] = digest.hexdigest()
        return True

    def leave(self, item, why):
        self.left_out.append(("\\".join(item.dos), os.path.join(*item.host), "cannot be read: " + why))

    def write_answer(self, path, made):
        ListAnswer(self.digests, tuple(self.left_out), (tuple(made.geometry), made.deepest)).write(path)

