"""The tree the machines live in, and the host files they write."""

import os

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_files(folder, files):
    """Writes {name: bytes} into folder."""
    for name, data in files.items():
        write_bytes(os.path.join(folder, name), data)
