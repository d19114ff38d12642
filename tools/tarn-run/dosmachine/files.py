"""The tree the machines live in, and the host files they write."""

import os

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))


def read(path, limit=-1):
    """A file's bytes (its first limit bytes at most), or None when there
    is no such file (or no path)."""
    if path is None:
        return None
    try:
        with open(path, "rb") as f:
            return f.read(limit)
    except OSError:
        return None


def read_end(path, size):
    """A file's last size bytes, or None when there is no such file."""
    try:
        with open(path, "rb") as f:
            f.seek(max(os.fstat(f.fileno()).st_size - size, 0))
            return f.read(size)
    except OSError:
        return None


def write(path, data):
    """Writes data as the whole of the file at path."""
    with open(path, "wb") as f:
        f.write(data)


def write_all(descriptor, data):
    """Writes data to the descriptor to its last byte: a write that stops
    short goes on from there, and one that fails raises."""
    view = memoryview(data)
    while view:
        view = view[os.write(descriptor, view):]


def write_files(folder, files):
    """Writes {name: bytes} into folder."""
    for name, data in files.items():
        write(os.path.join(folder, name), data)
