"""DOS's changes carried back into the user's folder, against the manifest
of what went in (user_folder.py), never against the folder as it is now,
read in place from the disk that DOS left (disk_files.DiskFiles).

A host file changes only when DOS changed it, and only when the host's is
still the one that went in; a change the host made during the run (its
content, mode, owner, even with the time put back) wins, and DOS's version
goes beside it; so does a file nobody may write on the host, which is
never rewritten nor deleted. A name that was left out of C: is never written into,
neither directly nor through a folder DOS made of that name. Every write,
rename, new folder and deletion goes through host_tree, relative to the
descriptor the survey opened: nothing lands outside the folder that went
to DOS, even when a folder on its path was moved or swapped for a link
during the run.

A rewritten file keeps its mode, owner and group where the user may set
them, its extended attributes (ACLs among them) and its holes; a file with
several names, or one that another user owns, is rewritten in place, so
that every name sees the new content and the owner stays. Any other file
is written under a temporary name and renamed into place, so no reader
sees half a file; each temporary name is in tarn-run's journal first, so
that a later run removes what a killed one left."""

import json
import os
import stat

from dosmachine import fat_disk, files, host_tree
from dosmachine.host_tree import open_for_reading
from .user_folder import carry_back_temporary, identity

CONFLICT_SUFFIX = ".dos-conflict"
UMASK = os.umask(0o022)
os.umask(UMASK)


class Report:
    """What the carry-back could not do as DOS did it; notes, what it left
    out by design (no change of the run's status); and where the folder
    was no longer at its path, the line that says so (moved). For
    --report: what it did (changed: (host path, "new", "changed",
    "deleted" or "time"), a folder's path ending in /) and the host path
    of each conflict with where DOS's version went (None: nowhere)."""

    def __init__(self):
        self.conflicts, self.failures, self.notes = [], [], []
        self.moved = None
        self.changed, self.conflict_paths = [], []


class Damage:
    """What DOS left damaged on C:: the DOS paths of the damaged entries
    and of the folders that hold one. No deletion is carried out there,
    since a damaged entry may be the file that seems deleted."""

    def __init__(self, paths=(), folders=()):
        self.paths, self.folders = set(paths), set(folders)

    def covers(self, path):
        return path[:-1] in self.folders or any(path[:n] in self.paths for n in range(len(path)))


def read_only(item):
    """Whether the host file went in read-only (nobody may write it, so DOS
    had it with the read-only attribute). The carry-back never rewrites
    nor deletes such a file, whatever DOS did to the attribute on its side:
    the host's permissions are the user's word, and DOS's version goes
    beside. So every machine ends alike, whether its DOS let a program
    clear the attribute (AX=4301h) and write, or wrote through it, or
    refused."""
    return not item.is_folder and not item.mode & 0o222


def dos_key(name):
    """What DOS's name would clash with: a host name's capitals, which are
    its DOS name where it has one."""
    return name.upper()


class CarryBack:
    def __init__(self, manifest, disk, folder, journal, damage, undated=None):
        self.manifest, self.disk, self.folder, self.journal = manifest, disk, folder, journal
        self.damage, self.report = damage, Report()
        self.undated = undated
        self.host = {path: item.host for path, item in manifest.items.items()}
        self.by_size = {}
        for item in manifest.items.values():
            if not item.is_folder and item.digest is not None:
                self.by_size.setdefault(item.size, []).append(item)
        self.names = {}  # host folder -> {DOS name: [host names there]}

    # -- what DOS left ------------------------------------------------------

    def after(self):
        """Every DOS path on the disk, and whether it is a folder."""
        return {path: self.disk.is_folder(path) for path in self.disk.paths()}

    def mtime_ns(self, path):
        """The time a file that DOS wrote gets on the host: its entry's,
        or where the machine writes no times into its entries, undated."""
        return self.disk.mtime_ns(path) if self.undated is None else self.undated

    def unchanged(self, item):
        status = self.folder.lstat(item.host)
        if status is None or stat.S_ISDIR(status.st_mode) != item.is_folder:
            return False
        return item.is_folder and status.st_ino == item.identity.ino or identity(status) == item.identity

    # -- the carry-back -----------------------------------------------------

    def carry(self):
        after = self.after()
        # Deletions first, deepest first: a folder DOS emptied and removed
        # goes before a file of its name comes.
        removed = set()
        for path in sorted(self.manifest.items, reverse=True):
            item = self.manifest.items[path]
            if path in after and after[path] == item.is_folder:
                continue
            if self.damage.covers(path):
                continue
            if self.remove(item, replaced=path in after):
                removed.add(path)
        for path in sorted(after):
            item = self.manifest.items.get(path)
            if item is not None and item.is_folder == after[path]:
                if not after[path]:
                    self.changed_file(path, item)
                continue
            if item is not None and path not in removed:
                self.beside(path, item.host, after[path], "DOS replaced it with a %s, but the host's %s"
                            " stays" % ("folder" if after[path] else "file",
                                        "folder holds what DOS did not see" if item.is_folder
                                        else "file is read-only" if read_only(item) and self.unchanged(item)
                                        else "file changed during the run"))
                continue
            parent = self.host[path[:-1]] if len(path) > 1 else ()
            if parent is None:
                self.host[path] = None  # its folder did not reach the host
                continue
            self.new(path, item.host if item is not None else parent + (path[-1],), after[path])
        self.devices()
        return self.report

    def devices(self):
        """What DOS made under a DOS device name stays on its disk: DOS
        itself would open the device under that name, never the file."""
        shown = [os.path.join(*self.host[path[:-1]], path[-1]) if len(path) > 1 else path[-1]
                 for path in self.disk.devices if len(path) == 1 or self.host.get(path[:-1]) is not None]
        if shown:
            self.report.notes.append("not carried back (a DOS device name): " + ", ".join(shown))

    def taken(self, path, host):
        """Why the host name for DOS's new path is not DOS's to take, or
        None: a host name there with the same DOS name, left out of C: or
        made during the run."""
        names = self.names_in(host[:-1])
        clashing = sorted(names.get(path[-1], []))
        if not clashing:
            return None
        left_out = self.manifest.left_out_names.get(path[:-1], {}).get(path[-1], [])
        if any(name in left_out for name in clashing):
            return "the host's %s there %s left out of C:" % (", ".join(clashing),
                                                               "was" if len(clashing) == 1 else "were")
        return "the host made one too during the run"

    def names_in(self, folder):
        """The names in a host folder by their DOS names, read once; the
        carry-back adds what it makes."""
        if folder not in self.names:
            found = {}
            try:
                for name in self.folder.listdir(folder):
                    found.setdefault(dos_key(name), []).append(name)
            except OSError:
                pass
            self.names[folder] = found
        return self.names[folder]

    def made(self, host):
        self.names_in(host[:-1]).setdefault(dos_key(host[-1]), []).append(host[-1])

    def new(self, path, host, is_folder):
        why = self.taken(path, host)
        if why is not None:
            self.beside(path, host, is_folder, "DOS made it, but " + why)
            return
        if is_folder:
            try:
                self.folder.mkdir(host)
                self.host[path] = host
                self.made(host)
                self.report.changed.append((os.path.join(*host) + "/", "new"))
            except OSError as error:
                self.host[path] = None
                self.report.failures.append("could not make the folder %s: %s" % (os.path.join(*host),
                                                                                   error.strerror))
            return
        self.host[path] = host
        if self.write_new(host, path):
            self.made(host)
            self.report.changed.append((os.path.join(*host), "new"))

    def beside(self, path, host, is_folder, what):
        """DOS's version of host beside the host's, under a name of its
        own; a folder's whole content goes there."""
        beside, number = host[:-1] + (host[-1] + CONFLICT_SUFFIX,), 1
        while self.folder.lstat(beside) is not None:
            number += 1
            beside = host[:-1] + ("%s%s.%d" % (host[-1], CONFLICT_SUFFIX, number),)
        if is_folder:
            try:
                self.folder.mkdir(beside)
                done = True
            except OSError as error:
                done = False
                self.report.failures.append("could not make the folder %s: %s" % (os.path.join(*beside),
                                                                                   error.strerror))
        else:
            done = self.write_new(beside, path)
        self.host[path] = beside if done else None
        if done:
            self.report.conflict_paths.append((os.path.join(*host), os.path.join(*beside)))
            self.report.conflicts.append("%s: %s; DOS's version is in %s" % (os.path.join(*host), what,
                                                                            os.path.join(*beside)))

    def changed_file(self, path, item):
        """A file that was there before and after: its content, else its
        time, when DOS changed them."""
        mtime = self.disk.mtime_ns(path)
        if self.disk.digest(path) == item.digest:
            # A machine that writes no times changed none.
            if self.undated is None and fat_disk.fat_time(mtime / 1e9) != fat_disk.fat_time(item.mtime_ns / 1e9) \
                    and self.unchanged(item):
                try:
                    self.folder.utime(item.host, (mtime, mtime))
                    self.report.changed.append((item.rel, "time"))
                except OSError as error:
                    self.report.failures.append("could not set the time of %s: %s" % (item.rel, error.strerror))
            return
        if not self.unchanged(item):
            gone = self.folder.lstat(item.host) is None
            self.beside(path, item.host, False, "DOS changed it, but it %s on the host during the run"
                        % ("was deleted" if gone else "changed"))
            return
        if read_only(item):
            self.beside(path, item.host, False, "DOS wrote it, but it is read-only")
            return
        if self.rewrite(item, path):
            self.report.changed.append((item.rel, "changed"))

    def remove(self, item, replaced):
        """A file or folder that DOS deleted (or replaced): it goes from the
        host when the host's is still the one that went in (a folder: when
        nothing is left in it). Returns whether it went."""
        if self.folder.lstat(item.host) is None:
            return True
        if not self.unchanged(item):
            if not replaced:
                self.report.conflict_paths.append((item.rel, None))
                self.report.conflicts.append("%s: DOS deleted it, but it changed on the host during the run; the"
                                             " host's stays" % item.rel)
            return False
        if read_only(item):
            if not replaced:
                self.report.conflict_paths.append((item.rel, None))
                self.report.conflicts.append("%s: DOS deleted it, but it is read-only; the host's stays" % item.rel)
            return False
        try:
            if item.is_folder:
                if self.folder.listdir(item.host):
                    if not replaced:
                        self.report.conflict_paths.append((item.rel + "/", None))
                        self.report.conflicts.append("%s: DOS deleted the folder, but it holds what DOS did not"
                                                     " see; it stays" % item.rel)
                    return False
                self.folder.rmdir(item.host)
            else:
                self.folder.unlink(item.host)
            self.report.changed.append((item.rel + ("/" if item.is_folder else ""), "deleted"))
            return True
        except OSError as error:
            self.report.failures.append("could not delete %s: %s" % (item.rel, error.strerror))
            return False

    # -- writing ------------------------------------------------------------

    def new_mode(self, path):
        """A new file's permissions: those of the files that went in with
        the same content (a REN or COPY keeps a private file private),
        else what the user's umask gives."""
        same = self.by_size.get(self.disk.size(path), [])
        if same:
            digest = self.disk.digest(path)
            same = [item for item in same if item.digest == digest]
        if not same:
            return None
        mode = 0o666 & ~UMASK
        for item in same:
            mode &= stat.S_IMODE(item.mode) | 0o200  # DOS's copy may be written
        return mode

    def write_new(self, host, path):
        """DOS's new file path as host."""
        return self.replace(host, path, None, self.new_mode(path))

    def rewrite(self, item, path):
        status = self.folder.lstat(item.host)
        if status.st_nlink > 1 or (status.st_uid != os.geteuid() and os.geteuid() != 0):
            return self.in_place(item, path, status)
        return self.replace(item.host, path, status, stat.S_IMODE(status.st_mode))

    def in_place(self, item, path, status):
        """Rewrites the file itself: every name of it sees the new content
        and its owner stays."""
        try:
            descriptor = self.folder.open(item.host, os.O_WRONLY)
            try:
                os.ftruncate(descriptor, 0)
                copy_data(self.disk.blocks(path), descriptor, sparse(status))
                mtime = self.mtime_ns(path)
                os.utime(descriptor, ns=(mtime, mtime))
            finally:
                os.close(descriptor)
            return True
        except OSError as error:
            self.report.failures.append("could not write back %s: %s" % (item.rel, error.strerror))
            return False

    def replace(self, host, path, status, mode):
        """Writes DOS's file path as host through a temporary name and a rename;
        status is the host file it replaces (None: a new one), whose
        owner, group, extended attributes and holes the new one keeps."""
        temporary = carry_back_temporary(host[-1], os.getpid())
        made = False
        try:
            with self.folder.parent(host) as (folder, name):
                try:
                    descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                                         0o666 if mode is None else 0o600, dir_fd=folder)
                    made = True
                    try:
                        self.journal.note(self.folder, host[:-1] + (temporary,), os.fstat(descriptor))
                        if status is not None:
                            keep_attributes(folder, name, descriptor, status)
                        if mode is not None:
                            os.fchmod(descriptor, mode)
                        copy_data(self.disk.blocks(path), descriptor, status is not None and sparse(status))
                        mtime = self.mtime_ns(path)
                        os.utime(descriptor, ns=(mtime, mtime))
                    finally:
                        os.close(descriptor)
                    os.rename(temporary, name, src_dir_fd=folder, dst_dir_fd=folder)
                    return True
                except OSError:
                    if made:
                        try:
                            os.unlink(temporary, dir_fd=folder)
                        except OSError:
                            pass
                    raise
        except OSError as error:
            self.report.failures.append("could not write back %s: %s" % (os.path.join(*host), error.strerror))
            return False


def sparse(status):
    return status.st_blocks * 512 < status.st_size


def copy_data(blocks, descriptor, holes):
    """The file's blocks into descriptor; with holes, blocks of zeros are
    left as holes."""
    size = 0
    for block in blocks:
        if holes and not block.strip(b"\0"):
            os.lseek(descriptor, len(block), os.SEEK_CUR)
        else:
            files.write_all(descriptor, block)
        size += len(block)
    os.ftruncate(descriptor, size)


def keep_attributes(folder, name, descriptor, status):
    """The owner, group and extended attributes of the host file name in
    the folder descriptor onto the new one, as far as the user may set
    them."""
    if (status.st_uid, status.st_gid) != (os.geteuid(), os.fstat(descriptor).st_gid):
        try:
            os.fchown(descriptor, status.st_uid, status.st_gid)
        except OSError:
            try:
                os.fchown(descriptor, -1, status.st_gid)
            except OSError:
                pass
    try:
        original = open_for_reading(name, dir_fd=folder)
    except OSError:
        return
    try:
        for attribute in os.listxattr(original):
            try:
                os.setxattr(descriptor, attribute, os.getxattr(original, attribute))
            except OSError:
                pass
    except OSError:
        pass
    finally:
        os.close(original)


class Journal:
    """tarn-run's record, in its own temporary folder, of each temporary
    name it makes in the user's folder: a run killed outright (SIGKILL)
    leaves a half-written file there, which the next run's sweep removes
    when it is still the one this run made."""

    NAME = "carry-back"

    def __init__(self, work):
        self.path = os.path.join(work, self.NAME)
        self.descriptor = None

    def note(self, folder, path, status):
        """Records a temporary name before anything is written into it."""
        line = json.dumps({"folder": folder.path, "folder_id": list(folder.identity()), "path": list(path),
                           "dev": status.st_dev, "ino": status.st_ino}) + "\n"
        if self.descriptor is None:
            self.descriptor = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC, 0o600)
        files.write_all(self.descriptor, line.encode())

    def close(self):
        if self.descriptor is not None:
            os.close(self.descriptor)
            self.descriptor = None

    @classmethod
    def clean(cls, work):
        """Removes what the run whose folder is work left half-written,
        found by the folder's path only while that still leads to the same
        folder."""
        try:
            with open(os.path.join(work, cls.NAME)) as journal:
                records = [json.loads(line) for line in journal if line.endswith("\n")]
        except (OSError, ValueError):
            return
        for record in records:
            try:
                with host_tree.Folder(record["folder"]) as folder:
                    if list(folder.identity()) != record["folder_id"]:
                        continue
                    path = tuple(record["path"])
                    status = folder.lstat(path)
                    if status is not None and stat.S_ISREG(status.st_mode) and \
                            (status.st_dev, status.st_ino) == (record["dev"], record["ino"]) and \
                            ".tarn-run." in path[-1]:
                        folder.unlink(path)
            except (OSError, ValueError, KeyError, TypeError):
                continue


def carry_back(manifest, disk, journal, damage=None, undated=None):
    """Carries DOS's changes on its disk (a disk_files.DiskFiles) back into
    the folder; returns a Report. undated: the host time (ns) that each
    file DOS wrote gets, for a machine that writes no times into its
    entries (None: the entry's time). The folder is the one the survey
    opened (manifest.folder), wherever it is now."""
    try:
        report = CarryBack(manifest, disk, manifest.folder, journal, damage or Damage(), undated).carry()
    finally:
        journal.close()
    report.moved = manifest.moved()
    return report
