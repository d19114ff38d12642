"""The user's folder on a DOS machine whose C: is a disk made for the run.

The folder is opened once, at the survey, and that descriptor is the
folder from then on: the survey reads it, the machine fills C: from it
and the carry-back writes into it, so a folder on the way that is moved
or swapped for a link during the run leads nothing elsewhere.

Before the run, a manifest: every file and folder that DOS can hold as it
is, with its DOS name and status, and, once the machine has put it on C:
(straight from the folder, by the list of the manifest), its content hash. The
rest (names DOS cannot hold, two names that are one in DOS, links,
devices, what cannot be read) stays out of C: and is never touched.
After the run, each change DOS made is carried back against the manifest
(carry_back.py)."""

import os
import re
import stat
from dataclasses import dataclass, field
from typing import NamedTuple, Optional

from dosmachine import dos_names, fat_disk, host_tree, listed_tree

SYMLINK = "a symbolic link"
SPECIAL = "not a file or folder"
SAME_NAME = "the same DOS name as another name there"
MACHINE_NAME = "a name the DOS machine keeps in C:'s root"


# The name under which a run's carry-back writes a file before it renames
# it into place (carry_back.py). Another run's survey at that moment
# passes over it without a word: it is not the user's file, and DOS could
# not hold its name anyway.
CARRY_BACK_TEMPORARY = re.compile(r"\..+\.tarn-run\.[0-9]+", re.DOTALL)


def carry_back_temporary(name, pid):
    return ".%s.tarn-run.%d" % (name, pid)


class FolderError(Exception):
    """The folder cannot go to the DOS machine; the text says why."""


class Identity(NamedTuple):
    """What tells that a host file or folder is still the one that went
    in: any write, chmod, chown or rename changes its ctime, even where
    its size and modification time are put back."""
    kind: int
    size: int
    mtime_ns: int
    ctime_ns: int
    ino: int
    dev: int
    mode: int
    uid: int
    gid: int


def identity(status):
    """The Identity of a host file's or folder's os.stat_result."""
    return Identity(stat.S_IFMT(status.st_mode), status.st_size, status.st_mtime_ns, status.st_ctime_ns,
                    status.st_ino, status.st_dev, status.st_mode, status.st_uid, status.st_gid)


@dataclass(eq=False)
class Item:
    """A host file or folder as it went to DOS; host is its path of host
    names below the folder (rel joined), status its os.stat_result then,
    digest its content's SHA-256 as it went in (None until the machine
    answers, and for a folder)."""
    host: tuple
    is_folder: bool
    status: os.stat_result
    rel: str = field(init=False)
    mode: int = field(init=False)
    mtime_ns: int = field(init=False)
    size: int = field(init=False)
    identity: Identity = field(init=False)
    digest: Optional[bytes] = None

    def __post_init__(self):
        self.rel = os.path.join(*self.host)
        self.mode, self.mtime_ns, self.size = self.status.st_mode, self.status.st_mtime_ns, self.status.st_size
        self.identity = identity(self.status)


class Manifest:
    def __init__(self, mount):
        self.mount = os.path.realpath(mount)
        try:
            self.folder = host_tree.Folder(self.mount)
        except OSError as error:
            raise FolderError("%s cannot be read: %s" % (mount, error.strerror))
        self.items = {}       # DOS path (a tuple of DOS names) -> Item
        self.left_out = []    # (host path relative to the folder, why)
        # DOS path of a folder -> {DOS name: [host names left out that
        # have it]}: DOS may make that name, but it is not carried there.
        self.left_out_names = {}

    def close(self):
        self.folder.close()

    def moved(self):
        """None while the folder's path still leads to the folder that was
        surveyed; else one line that says so, and where it is now."""
        try:
            status = os.stat(self.mount)
            if (status.st_dev, status.st_ino) == self.folder.identity():
                return None
        except OSError:
            pass
        where = self.folder.where()
        if where is None:
            return "%s is no longer the folder that went to DOS: it was removed during the run" % self.mount
        return ("%s is no longer the folder that went to DOS: it was moved during the run, and DOS's changes went"
                " into it, now %s" % (self.mount, where))


def survey(mount, reserved):
    """The manifest of the folder mount: what DOS can hold and what it
    cannot; reserved are the names the machine keeps in C:'s root."""
    manifest = Manifest(mount)

    def leave(path, dos_parent, why):
        manifest.left_out.append((os.path.join(*path), why))
        dos, _ = dos_names.dos_name(path[-1])
        if dos is not None:
            manifest.left_out_names.setdefault(dos_parent, {}).setdefault(dos, []).append(path[-1])

    def walk(host, dos_parent):
        listed = []
        try:
            descriptor = manifest.folder.open_folder(host)
            try:
                with os.scandir(descriptor) as listing:
                    for entry in listing:
                        try:
                            listed.append((entry.name, entry.stat(follow_symlinks=False)))
                        except OSError as error:
                            listed.append((entry.name, error))
            finally:
                os.close(descriptor)
        except OSError as error:
            manifest.left_out.append((os.path.join(*host) if host else ".", "cannot be read: " + error.strerror))
            return
        chosen = {}
        for name, status in sorted(listed, key=lambda entry: entry[0]):
            path = host + (name,)
            if isinstance(status, OSError):
                leave(path, dos_parent, "cannot be read: " + status.strerror)
                continue
            if stat.S_ISLNK(status.st_mode):
                leave(path, dos_parent, SYMLINK)
                continue
            if not (stat.S_ISREG(status.st_mode) or stat.S_ISDIR(status.st_mode)):
                leave(path, dos_parent, SPECIAL)
                continue
            dos, why = dos_names.dos_name(name)
            if dos is None and CARRY_BACK_TEMPORARY.fullmatch(name):
                continue
            if dos is None:
                manifest.left_out.append((os.path.join(*path), why))
                continue
            if not dos_parent and dos in reserved:
                leave(path, dos_parent, MACHINE_NAME)
                continue
            chosen.setdefault(dos, []).append((path, status))
        for dos, paths in chosen.items():
            if len(paths) > 1:
                for path, _ in paths:
                    leave(path, dos_parent, SAME_NAME)
                continue
            path, status = paths[0]
            is_folder = stat.S_ISDIR(status.st_mode)
            manifest.items[dos_parent + (dos,)] = Item(path, is_folder, status)
            if is_folder:
                walk(path, dos_parent + (dos,))

    walk((), ())
    return manifest


def folder_bytes(manifest):
    """What the manifest's files and folders take on C: at most, counted
    by the same rule as the machine counts a folder it puts on a disk."""
    return fat_disk.listed_bytes((path, item.is_folder, item.size) for path, item in manifest.items.items())


def check_limits(manifest, machine, shown):
    """Raises FolderError when the folder does not fit on the machine's C:,
    saying which limit and by how much; shown is the folder as the user
    named it."""
    top = sum(1 for path in manifest.items if len(path) == 1)
    if top > machine.root_entries_free():
        raise FolderError("%s holds %d files and folders DOS can take at its top, %d more than the %d that the root"
                          " directory of C: holds on %s" % (shown, top, top - machine.root_entries_free(),
                                                            machine.root_entries_free(), machine.name))
    size = folder_bytes(manifest)
    room = machine.folder_capacity()
    if size > room:
        raise FolderError("%s takes %s on a DOS disk, %s more than the %s that C: holds on %s"
                          % (shown, megabytes(size), megabytes(size - room), megabytes(room), machine.name))


def megabytes(size):
    return "%.1f MB" % (size / 1e6)


def write_list(manifest, path):
    """The list of what goes to C: (dosmachine/listed_tree.py), which the
    machine reads each file by, straight from the folder through the
    survey's descriptor, which the machine inherits."""
    listed_tree.write_list(path, manifest.mount, [(dos, item.host, item.is_folder, item.status)
                                                  for dos, item in manifest.items.items()],
                           manifest.folder)


def take_answer(manifest, answer):
    """What the machine made of the list: each file's content hash as it
    went in; a file it could not read as surveyed goes out of the
    manifest, as a name left out of C:. Returns those, as (host path,
    why)."""
    items = {"\\".join(path): path for path in manifest.items}
    for joined, digest in answer.digests.items():
        manifest.items[items[joined]].digest = digest
    left = []
    for joined, rel, why in answer.left_out:
        path = items[joined]
        del manifest.items[path]
        manifest.left_out_names.setdefault(path[:-1], {}).setdefault(path[-1], []).append(os.path.basename(rel))
        left.append((rel, why))
    manifest.left_out += left
    return left

