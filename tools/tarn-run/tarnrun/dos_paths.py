"""The host files that a request's DOS paths name."""

import os

from dosmachine import disk_files
from .output_file import BLOCK
from .trq_request import short_name


class FoundFile:
    """A file that a DOS path names: its name, its size and its bytes in
    blocks (DOS wrote it: it may be of any size); path, the host file, or
    None for one on DOS's disk."""

    def __init__(self, name, size, blocks, path=None):
        self.name, self.size, self.blocks, self.path = name, size, blocks, path


def host_blocks(path):
    with open(path, "rb") as file:
        while True:
            block = file.read(BLOCK)
            if not block:
                return
            yield block


def dos_file(dos_path, drives):
    """The file that a DOS path of the request names (a FoundFile), or
    None: C: is the mounted folder, or the disk DOS left (a
    disk_files.DiskFiles), D: tarn-run's folder; a relative path starts from
    C:\\, where the helper starts. DOS matches names without regard to
    case, and cuts a long name to 8.3."""
    drive = b"C"
    if dos_path[1:2] == b":":
        drive, dos_path = dos_path[:1].upper(), dos_path[2:]
    place = drives.get(drive)
    if place is None:
        return None
    parts = []
    for part in dos_path.replace(b"/", b"\\").split(b"\\"):
        if part == b"..":
            parts = parts[:-1]
        elif part not in (b"", b"."):
            parts.append(part)
    if isinstance(place, disk_files.DiskFiles):
        path = tuple((short_name(part) or part.upper()).decode("cp437") for part in parts)
        if path not in place.entries or place.is_folder(path):
            return None
        return FoundFile(path[-1], place.size(path), lambda: place.blocks(path))
    path = os.fsencode(place)
    for part in parts:
        names = os.listdir(path) if os.path.isdir(path) else []
        short = short_name(part)
        wanted = [part.upper()] + ([short] if short else [])
        path = os.path.join(path, next((name for name in names if name.upper() in wanted), short or part))
    path = os.fsdecode(path)
    if not os.path.isfile(path):
        return None
    return FoundFile(os.path.basename(path), os.path.getsize(path), lambda: host_blocks(path), path)
