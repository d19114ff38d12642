"""The user's folder on a DOS machine whose C: is a disk made for the run.

Before the run, a manifest: every file and folder that DOS can hold as it
is, with its DOS name and, as copied in, its status and content hash. The
rest (names DOS cannot hold, two names that are one in DOS, links,
devices, what cannot be read) stays out of C: and is never touched.
After the run, each change DOS made is carried back against the manifest
(carry_back.py)."""

import errno
import hashlib
import os
import stat

from dosmachine import dos_names, fat_disk

SYMLINK = "a symbolic link"
SPECIAL = "not a file or folder"
SAME_NAME = "the same DOS name as another name there"
MACHINE_NAME = "a name the DOS machine keeps in C:'s root"


class FolderError(Exception):
    """The folder cannot go to the DOS machine; the text says why."""


def identity(status):
    """What tells that a host file or folder is still the one that went
    in: any write, chmod, chown or rename changes its ctime, even where
    its size and modification time are put back."""
    return (stat.S_IFMT(status.st_mode), status.st_size, status.st_mtime_ns, status.st_ctime_ns, status.st_ino,
            status.st_dev, status.st_mode, status.st_uid, status.st_gid)


class Item:
    """A host file or folder as it went to DOS; host is its path of host
    names below the folder."""

    def __init__(self, host, is_folder, status):
        self.host, self.is_folder = host, is_folder
        self.rel = os.path.join(*host)
        self.mode, self.mtime_ns, self.size = status.st_mode, status.st_mtime_ns, status.st_size
        self.identity = identity(status)
        self.digest = None


class Manifest:
    def __init__(self, mount):
        self.mount = os.path.realpath(mount)
        self.items = {}       # DOS path (a tuple of DOS names) -> Item
        self.left_out = []    # (host path relative to the folder, why)
        # DOS path of a folder -> {DOS name: [host names left out that
        # have it]}: DOS may make that name, but it is not carried there.
        self.left_out_names = {}

    def host(self, rel):
        return os.path.join(self.mount, rel) if rel else self.mount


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
        try:
            with os.scandir(manifest.host(os.path.join(*host) if host else "")) as listing:
                entries = sorted(listing, key=lambda entry: entry.name)
        except OSError as error:
            manifest.left_out.append((os.path.join(*host) if host else ".", "cannot be read: " + error.strerror))
            return
        chosen = {}
        for entry in entries:
            path = host + (entry.name,)
            try:
                status = entry.stat(follow_symlinks=False)
            except OSError as error:
                leave(path, dos_parent, "cannot be read: " + error.strerror)
                continue
            if stat.S_ISLNK(status.st_mode):
                leave(path, dos_parent, SYMLINK)
                continue
            if not (stat.S_ISREG(status.st_mode) or stat.S_ISDIR(status.st_mode)):
                leave(path, dos_parent, SPECIAL)
                continue
            dos, why = dos_names.dos_name(entry.name)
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
    entries = {(): 0}
    for path, item in manifest.items.items():
        entries[path[:-1]] = entries.get(path[:-1], 0) + 1
        if item.is_folder:
            entries.setdefault(path, 0)
    sizes = [item.size for item in manifest.items.values() if not item.is_folder]
    return fat_disk.tree_bytes(sizes, entries.values())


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


def stage(manifest, staging):
    """Copies the manifest's files into staging under their DOS names, each
    with its time and, when nobody may write it, read-only; a file that
    cannot be read whole goes out of the manifest."""
    for path in sorted(manifest.items):
        item = manifest.items[path]
        target = os.path.join(staging, *path)
        if item.is_folder:
            os.mkdir(target)
            continue
        try:
            item.digest = copy_file(manifest.host(item.rel), target, item.size)
        except OSError as error:
            del manifest.items[path]
            manifest.left_out.append((item.rel, "cannot be read: " + (error.strerror or str(error))))
            continue
        os.utime(target, ns=(item.mtime_ns, item.mtime_ns))
        if not item.mode & 0o222:
            os.chmod(target, 0o444)


def open_for_reading(path, dir_fd=None):
    """A file opened without following a link, and where the user owns it
    without changing its access time."""
    flags = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC
    try:
        return os.open(path, flags | os.O_NOATIME, dir_fd=dir_fd)
    except PermissionError as error:
        if error.errno != errno.EPERM:
            raise
        return os.open(path, flags, dir_fd=dir_fd)


def copy_file(source, target, size):
    """Copies a regular file of size bytes; returns its content hash. A
    file that is not regular when opened, or holds more or fewer bytes
    than its size said, is not copied (OSError)."""
    digest = hashlib.sha256()
    descriptor = open_for_reading(source)
    try:
        if not stat.S_ISREG(os.fstat(descriptor).st_mode):
            raise OSError(0, SPECIAL)
        with open(target, "wb") as out:
            copied = 0
            while copied <= size:
                block = os.read(descriptor, min(1 << 20, size + 1 - copied))
                if not block:
                    break
                digest.update(block)
                out.write(block)
                copied += len(block)
        if copied != size:
            raise OSError(0, "it changed while it was read")
    except OSError:
        if os.path.lexists(target):
            os.remove(target)
        raise
    finally:
        os.close(descriptor)
    return digest.hexdigest()


def left_out_lines(manifest, limit=5):
    """One line for each reason: the names left out of C: for it."""
    reasons = {}
    for rel, why in manifest.left_out:
        reasons.setdefault(why, []).append(rel)
    lines = []
    for why, paths in reasons.items():
        shown = ", ".join(paths[:limit]) + (" and %d more" % (len(paths) - limit) if len(paths) > limit else "")
        lines.append("not on C: and left as it is (%s): %s" % (why, shown))
    return lines
