"""The user's folder on a DOS machine whose C: is a disk made for the run.

Before the run, a manifest: every file and folder that DOS can hold as it
is, with its DOS name and, as copied in, its size, time, inode and content
hash. The rest (names DOS cannot hold, two names that are one in DOS,
links, devices, what cannot be read) stays out of C: and is never touched.
After the run, each change DOS made is carried back against the manifest:
a file changes on the host only when DOS changed it, and only when the
host's copy is still the one that went in; otherwise the host keeps its
version and DOS's goes beside it. Files are written under a temporary name
and renamed into place, so no reader sees half a file."""

import hashlib
import os
import stat

from dos_side import dos_names, fat_disk

CONFLICT_SUFFIX = ".dos-conflict"
SYMLINK = "a symbolic link"
SPECIAL = "not a file or folder"
SAME_NAME = "the same DOS name as another name there"
MACHINE_NAME = "a name the DOS machine keeps in C:'s root"


class FolderError(Exception):
    """The folder cannot go to the DOS machine; the text says why."""


class Item:
    """A host file or folder as it went to DOS."""

    def __init__(self, rel, is_folder, status):
        self.rel, self.is_folder = rel, is_folder
        self.mode = status.st_mode
        self.identity = (stat.S_IFMT(status.st_mode), status.st_size if not is_folder else 0,
                         status.st_mtime_ns if not is_folder else 0, status.st_ino)
        self.mtime_ns = status.st_mtime_ns
        self.digest = None


class Manifest:
    def __init__(self, mount):
        self.mount = os.path.realpath(mount)
        self.items = {}       # DOS path (a tuple of DOS names) -> Item
        self.left_out = []    # (host path relative to the folder, why)

    def host(self, rel):
        return os.path.join(self.mount, rel) if rel else self.mount


def survey(mount, reserved):
    """The manifest of the folder mount: what DOS can hold and what it
    cannot; reserved are the names the machine keeps in C:'s root."""
    manifest = Manifest(mount)

    def walk(rel, dos_parent):
        try:
            with os.scandir(manifest.host(rel)) as listing:
                entries = sorted(listing, key=lambda entry: entry.name)
        except OSError as error:
            manifest.left_out.append((rel or ".", "cannot be read: " + error.strerror))
            return
        chosen = {}
        for entry in entries:
            path = os.path.join(rel, entry.name)
            try:
                status = entry.stat(follow_symlinks=False)
            except OSError as error:
                manifest.left_out.append((path, "cannot be read: " + error.strerror))
                continue
            if stat.S_ISLNK(status.st_mode):
                manifest.left_out.append((path, SYMLINK))
                continue
            if not (stat.S_ISREG(status.st_mode) or stat.S_ISDIR(status.st_mode)):
                manifest.left_out.append((path, SPECIAL))
                continue
            dos, why = dos_names.dos_name(entry.name)
            if dos is None:
                manifest.left_out.append((path, why))
                continue
            if not dos_parent and dos in reserved:
                manifest.left_out.append((path, MACHINE_NAME))
                continue
            chosen.setdefault(dos, []).append((path, status))
        for dos, paths in chosen.items():
            if len(paths) > 1:
                manifest.left_out.extend((path, SAME_NAME) for path, _ in paths)
                continue
            path, status = paths[0]
            is_folder = stat.S_ISDIR(status.st_mode)
            manifest.items[dos_parent + (dos,)] = Item(path, is_folder, status)
            if is_folder:
                walk(path, dos_parent + (dos,))

    walk("", ())
    return manifest


def check_limits(manifest, machine, shown):
    """Raises FolderError when the folder does not fit on the machine's C:,
    saying which limit and by how much; shown is the folder as the user
    named it."""
    top = sum(1 for path in manifest.items if len(path) == 1)
    if top > machine.root_entries_free():
        raise FolderError("%s holds %d files and folders DOS can take at its top, %d more than the %d that the root"
                          " directory of C: holds on %s" % (shown, top, top - machine.root_entries_free(),
                                                            machine.root_entries_free(), machine.name))
    size = fat_disk.allocated_bytes(32 * (top + 2))
    for path, item in manifest.items.items():
        size += fat_disk.allocated_bytes(item.identity[1])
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
            item.digest = copy_file(manifest.host(item.rel), target, item.identity[1])
        except OSError as error:
            del manifest.items[path]
            manifest.left_out.append((item.rel, "cannot be read: " + (error.strerror or str(error))))
            continue
        os.utime(target, ns=(item.mtime_ns, item.mtime_ns))
        if not item.mode & 0o222:
            os.chmod(target, 0o444)


def copy_file(source, target, size):
    """Copies a regular file of size bytes; returns its content hash. A
    file that is not regular when opened, or holds more or fewer bytes
    than its size said, is not copied (OSError)."""
    digest = hashlib.sha256()
    descriptor = os.open(source, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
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


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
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


class Report:
    """What the carry-back could not do as DOS did it."""

    def __init__(self):
        self.conflicts, self.failures = [], []


def carry_back(manifest, staging):
    """Carries DOS's changes in staging (the disk's tree, under DOS names)
    back into the folder; returns a Report."""
    report = Report()
    after = {}
    for parent, folders, names in os.walk(staging):
        base = tuple(os.path.relpath(parent, staging).split(os.sep)) if parent != staging else ()
        for name in folders:
            after[base + (name,)] = True
        for name in names:
            after[base + (name,)] = False
    made = {}

    def host_rel(path):
        item = manifest.items.get(path)
        if item is not None:
            return item.rel
        if path in made:
            return made[path]
        return os.path.join(host_rel(path[:-1]), path[-1]) if len(path) > 1 else path[0]

    for path in sorted(after):
        item, is_folder = manifest.items.get(path), after[path]
        source = os.path.join(staging, *path)
        if item is not None and item.is_folder == is_folder:
            if not is_folder:
                changed_file(manifest, item, source, report)
            continue
        if item is not None:
            # A file became a folder or the other way round: the old one
            # goes first, as below, then the new one comes.
            removed(manifest, item, report)
        rel = host_rel(path) if item is None else item.rel
        made[path] = rel
        if is_folder:
            new_folder(manifest, rel, report)
        else:
            new_file(manifest, rel, source, report)

    for path in sorted(set(manifest.items) - set(after), reverse=True):
        removed(manifest, manifest.items[path], report)
    return report


def unchanged(manifest, item):
    """Whether the host file or folder is still the one that went in."""
    try:
        status = os.lstat(manifest.host(item.rel))
    except OSError:
        return False
    is_folder = stat.S_ISDIR(status.st_mode)
    return is_folder == item.is_folder and (is_folder or item.identity == (
        stat.S_IFMT(status.st_mode), status.st_size, status.st_mtime_ns, status.st_ino))


def changed_file(manifest, item, source, report):
    """A file that was there before and after: its content, else its time,
    when DOS changed them."""
    mtime = os.stat(source).st_mtime_ns
    if file_digest(source) == item.digest:
        if fat_disk.fat_time(mtime / 1e9) != fat_disk.fat_time(item.mtime_ns / 1e9) and unchanged(manifest, item):
            try:
                os.utime(manifest.host(item.rel), ns=(mtime, mtime), follow_symlinks=False)
            except OSError as error:
                report.failures.append("could not set the time of %s: %s" % (item.rel, error.strerror))
        return
    if not unchanged(manifest, item):
        conflict(manifest, item.rel, source, report, "DOS changed it, but it %s on the host during the run" % (
            "changed" if os.path.lexists(manifest.host(item.rel)) else "was deleted"))
        return
    write_file(manifest, item.rel, source, report, mode=item.mode)


def new_file(manifest, rel, source, report):
    if os.path.lexists(manifest.host(rel)):
        conflict(manifest, rel, source, report, "DOS made it, but the host made one too during the run")
    else:
        write_file(manifest, rel, source, report)


def new_folder(manifest, rel, report):
    target = manifest.host(rel)
    if os.path.isdir(target) and not os.path.islink(target) or not inside(manifest, rel, report):
        return
    try:
        os.mkdir(target)
    except OSError as error:
        report.failures.append("could not make the folder %s: %s" % (rel, error.strerror))


def removed(manifest, item, report):
    """A file or folder that DOS deleted: it goes from the host when the
    host's is still the one that went in (a folder: when it is empty)."""
    target = manifest.host(item.rel)
    if not os.path.lexists(target) or not inside(manifest, item.rel, report):
        return
    if not unchanged(manifest, item):
        report.conflicts.append("%s: DOS deleted it, but it changed on the host during the run; the host's stays"
                                % item.rel)
        return
    try:
        if item.is_folder:
            if os.listdir(target):
                report.conflicts.append("%s: DOS deleted the folder, but it holds what DOS did not see; it stays"
                                        % item.rel)
                return
            os.rmdir(target)
        else:
            os.remove(target)
    except OSError as error:
        report.failures.append("could not delete %s: %s" % (item.rel, error.strerror))


def conflict(manifest, rel, source, report, what):
    """DOS's version of rel beside the host's, under a name of its own."""
    beside, number = rel + CONFLICT_SUFFIX, 1
    while os.path.lexists(manifest.host(beside)):
        number += 1
        beside = "%s%s.%d" % (rel, CONFLICT_SUFFIX, number)
    if write_file(manifest, beside, source, report):
        report.conflicts.append("%s: %s; DOS's version is in %s" % (rel, what, beside))


def inside(manifest, rel, report):
    """Whether rel's folder is the folder of that name under the user's
    folder, not a link to somewhere else that took its place."""
    folder = os.path.dirname(manifest.host(rel))
    if os.path.realpath(folder) == folder:
        return True
    report.failures.append("could not carry back %s: %s on the host is a link, not a folder"
                           % (rel, os.path.dirname(rel)))
    return False


def write_file(manifest, rel, source, report, mode=None):
    """Writes DOS's file over or as rel through a temporary name and a
    rename, with DOS's time and the host file's permissions."""
    target = manifest.host(rel)
    folder, name = os.path.split(target)
    if not inside(manifest, rel, report):
        return False
    temporary = os.path.join(folder, ".%s.tarn-run.%d" % (name, os.getpid()))
    try:
        descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        try:
            with open(source, "rb") as data:
                for block in iter(lambda: data.read(1 << 20), b""):
                    view = memoryview(block)
                    while view:
                        view = view[os.write(descriptor, view):]
            if mode is not None:
                os.fchmod(descriptor, stat.S_IMODE(mode))
            mtime = os.stat(source).st_mtime_ns
            os.utime(descriptor, ns=(mtime, mtime))
        finally:
            os.close(descriptor)
        os.replace(temporary, target)
        return True
    except OSError as error:
        try:
            os.remove(temporary)
        except OSError:
            pass
        report.failures.append("could not write back %s: %s" % (rel, error.strerror))
        return False
