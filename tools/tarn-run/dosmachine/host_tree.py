"""A host folder that nothing written through it can leave.

The folder is opened once; every look, write, rename, new folder and
deletion below it goes through the descriptors of its folders, each opened
without following a link, and new names are made exclusively. A path is a
tuple of names, each checked to be one name: no name, link or race can
reach outside the folder, whatever DOS left on its disk."""

import contextlib
import errno
import os

FOLDER_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC


def checked(name):
    if not name or name in (".", "..") or "/" in name or "\0" in name:
        raise ValueError("%r is not one name" % name)
    return name


class Folder:
    def __init__(self, path, descriptor=None):
        """The folder at path, opened here, or already open as descriptor,
        which it then owns: the folder stays the one opened wherever it
        moves and whatever path then leads elsewhere."""
        self.path = path
        self.fd = os.open(path, FOLDER_FLAGS) if descriptor is None else descriptor

    def identity(self):
        """(device, inode) of the folder itself."""
        status = os.fstat(self.fd)
        return status.st_dev, status.st_ino

    def where(self):
        """The folder's path now, as the kernel knows it (it may have been
        moved since it was opened), or None when it was removed."""
        try:
            now = os.readlink("/proc/self/fd/%d" % self.fd)
        except OSError:
            return None
        return None if now.endswith(" (deleted)") else now

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @contextlib.contextmanager
    def parent(self, path):
        """(descriptor of the folder holding path's last name, that name);
        OSError when a folder on the way is missing, a file or a link."""
        fd = self.fd
        opened = []
        try:
            for name in path[:-1]:
                fd = os.open(checked(name), FOLDER_FLAGS, dir_fd=fd)
                opened.append(fd)
            yield fd, checked(path[-1])
        finally:
            for descriptor in opened:
                os.close(descriptor)

    def open_folder(self, path):
        """A descriptor of the folder path (the folder itself for ())."""
        if not path:
            return os.dup(self.fd)
        with self.parent(path) as (fd, name):
            return os.open(name, FOLDER_FLAGS, dir_fd=fd)

    def lstat(self, path):
        """The status of path itself, or None when it is not there (or a
        folder on the way is not a folder)."""
        try:
            with self.parent(path) as (fd, name):
                return os.stat(name, dir_fd=fd, follow_symlinks=False)
        except (FileNotFoundError, NotADirectoryError):
            return None
        except OSError as error:
            if error.errno == errno.ELOOP:  # a link on the way
                return None
            raise

    def listdir(self, path):
        fd = self.open_folder(path)
        try:
            return os.listdir(fd)
        finally:
            os.close(fd)

    def mkdir(self, path, mode=0o777):
        with self.parent(path) as (fd, name):
            os.mkdir(name, mode, dir_fd=fd)

    def create(self, path, mode=0o666):
        """A new file at path, open for writing; never an existing one."""
        with self.parent(path) as (fd, name):
            return os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, mode,
                           dir_fd=fd)

    def open(self, path, flags):
        """An existing file at path, never through a link."""
        with self.parent(path) as (fd, name):
            return os.open(name, flags | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=fd)

    def open_for_reading(self, path):
        """An existing file at path opened for reading, never through a link."""
        with self.parent(path) as (fd, name):
            return open_for_reading(name, dir_fd=fd)

    def rename(self, source, target):
        """source onto target, both in one folder's tree."""
        with self.parent(source) as (source_fd, source_name), self.parent(target) as (target_fd, target_name):
            os.rename(source_name, target_name, src_dir_fd=source_fd, dst_dir_fd=target_fd)

    def unlink(self, path):
        with self.parent(path) as (fd, name):
            os.unlink(name, dir_fd=fd)

    def rmdir(self, path):
        with self.parent(path) as (fd, name):
            os.rmdir(name, dir_fd=fd)

    def utime(self, path, ns):
        with self.parent(path) as (fd, name):
            os.utime(name, ns=ns, dir_fd=fd, follow_symlinks=False)


def open_for_reading(path, dir_fd=None):
    """A file opened for reading without following a link, and where the
    user owns it without changing its access time."""
    flags = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC
    try:
        return os.open(path, flags | os.O_NOATIME, dir_fd=dir_fd)
    except PermissionError as error:
        if error.errno != errno.EPERM:
            raise
        return os.open(path, flags, dir_fd=dir_fd)
