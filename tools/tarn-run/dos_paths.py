"""The host files that a request's DOS paths name."""

import os

from dosmachine import disk_files
from dosmachine.files import read
from trq_request import short_name


def dos_file(dos_path, drives):
    """(name, bytes) of the file that a DOS path of the request names, or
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
        return path[-1], b"".join(place.blocks(path))
    path = os.fsencode(place)
    for part in parts:
        names = os.listdir(path) if os.path.isdir(path) else []
        short = short_name(part)
        wanted = [part.upper()] + ([short] if short else [])
        path = os.path.join(path, next((name for name in names if name.upper() in wanted), short or part))
    data = read(os.fsdecode(path))
    return (os.fsdecode(os.path.basename(path)), data) if data is not None else None
