"""The FAT16 disk that DOS hands back, read as hostile input.

A DOS program may write any byte of its disk (int 26h does it in a few
lines), so nothing on it is believed before it is checked: the boot
sector must still describe the disk as it was made, and every directory
entry must hold a name that a host name could have gone in as (an 8.3
name in capitals of code page 437, no '/', NUL, control character, '.' or
'..'), a sane attribute and a cluster chain that lies on the disk, ends,
holds its size and shares no cluster with another entry (a file's chain
may run on past its size: Reader.entry); a folder may not hold one of
its own ancestors, and no folder lies deeper than DOS's path limit (or
than the deepest that went in). An entry that fails is left out with the
reason, and so is all it holds; a sound one under a DOS device name is
left out as such (Tree.devices). Reading any image ends, without an
exception but Unreadable for a disk that cannot be read at all."""

import math
import struct
from dataclasses import dataclass
from array import array

from .dos_names import DEVICE, capital, dos_name, from_directory_field

READ_ONLY, HIDDEN, SYSTEM, VOLUME, DIRECTORY, ARCHIVE = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20
LONG_NAME = READ_ONLY | HIDDEN | SYSTEM | VOLUME
KNOWN_ATTRIBUTES = 0x3F
END_OF_CHAIN, BAD_CLUSTER = 0xFFF8, 0xFFF7
# The longest folder path that DOS's own services make, "\" and the names
# between backslashes: a path DOS takes is at most 128 bytes with the drive
# and the closing NUL. A folder that went in from the host may lie deeper
# (Made.deepest).
MAX_FOLDER_PATH = 125
# A folder holds at most 65,536 entries.
MAX_FOLDER_BYTES = 65536 * 32
# The characters that DOS's own commands refuse in a name.
FORBIDDEN = set(b'"*+,./:;<=>?[\\]|\x7f')


class Unreadable(Exception):
    """The disk as a whole cannot be read; the text says why."""


class Geometry:
    """Where a FAT16 partition keeps what: read from its boot sector and
    checked to describe a disk that fits in the image."""

    def __init__(self, sector, image_bytes, partition_start):
        self.sector_bytes, self.per_cluster, reserved, self.fats, self.root_entries, small = \
            struct.unpack_from("<HBHBHH", sector, 11)
        self.media = sector[21]
        self.fat_sectors = struct.unpack_from("<H", sector, 22)[0]
        total = small or struct.unpack_from("<I", sector, 32)[0]
        if self.sector_bytes != 512 or self.per_cluster not in (1, 2, 4, 8, 16, 32, 64) or not 1 <= self.fats <= 2 \
                or not 16 <= self.root_entries <= 4096 or self.root_entries % 16 or reserved < 1 \
                or self.fat_sectors < 1:
            raise Unreadable("its boot sector does not describe a FAT16 disk")
        self.fat_start = partition_start + reserved
        self.root_start = self.fat_start + self.fats * self.fat_sectors
        self.data_start = self.root_start + self.root_entries * 32 // self.sector_bytes
        end = partition_start + total
        if end * self.sector_bytes > image_bytes or end <= self.data_start:
            raise Unreadable("its boot sector describes a disk larger than the image")
        self.cluster_bytes = self.sector_bytes * self.per_cluster
        self.clusters = (end - self.data_start) // self.per_cluster
        if not 4085 <= self.clusters or self.fat_sectors * self.sector_bytes // 2 < self.clusters + 2:
            raise Unreadable("its boot sector describes a FAT that cannot hold its clusters")

    def key(self):
        return (self.sector_bytes, self.per_cluster, self.fats, self.root_entries, self.fat_sectors,
                self.fat_start, self.clusters)


class Made:
    """A disk as it was made, to check what DOS hands back against: its
    boot sector's layout and the length of its deepest folder's path."""

    def __init__(self, geometry, deepest):
        self.geometry, self.deepest = geometry, deepest


@dataclass(eq=False)
class Entry:
    """A checked file or folder: its path of DOS names from the root, its
    attributes, the date and time words, size and clusters."""
    path: tuple
    attributes: int
    date: int
    clock: int
    size: int
    clusters: list

    @property
    def is_folder(self):
        return bool(self.attributes & DIRECTORY)


class Tree:
    """What the disk holds: the entries that passed, each folder before
    what it holds; the ones that did not, as (DOS path, why), the path's
    names as a tuple, the name of a damaged one as shown_name shows it;
    and the folders that hold one that did not (no deletion there can be
    told from the damage); and the paths of the sound entries that bear a
    DOS device name, which DOS opens as the device, not as that entry
    (DOSBox makes a file AUX where it has no serial port), so no host
    file comes of them."""

    def __init__(self):
        self.entries, self.damaged, self.damaged_in, self.devices = [], [], set(), []


def shown_name(field):
    """A name field as a person can read it, every byte outside printable
    ASCII (and the backslash) as \\xHH."""
    def text(part):
        return "".join(chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02x" % b for b in part)
    base, extension = field[:8].rstrip(b" "), field[8:11].rstrip(b" ")
    return text(base) + ("." + text(extension) if extension else "")


def shown_path(path):
    return "\\" + "\\".join(path)


def name_problem(field):
    """Why the 11 name bytes of an entry cannot name a host file, or None."""
    if field[0] == 0x05:
        field = b"\xe5" + field[1:]
    if any(b < 0x20 or b in FORBIDDEN for b in field if b != 0x20) or field[0] == 0x20:
        return "a name with a character a DOS name cannot hold"
    for part in (field[:8], field[8:11]):
        if b" " in part.rstrip(b" "):
            return "a name with a blank inside"
    name = from_directory_field(field)
    dos, why = dos_name(name)
    if why == DEVICE and all(capital(c) == c for c in name if c != "."):
        return DEVICE
    if dos != name:
        return "a name that is not an 8.3 name in capitals of code page 437"
    return None


class Reader:
    """One pass over a disk: file is the open image, geometry its checked
    layout, fat the first FAT as words."""

    def __init__(self, file, geometry, fat, leave, deepest):
        self.file, self.geometry, self.fat, self.leave = file, geometry, fat, leave
        self.deepest = max(MAX_FOLDER_PATH, deepest)
        self.tree = Tree()
        self.owner = {}          # cluster -> the path that claimed it
        self.bad_paths = set()   # paths found damaged after they were taken

    def chain(self, first, most):
        """The clusters from first on, or (None, why): each on the disk,
        no loop, no more than most."""
        clusters, seen, cluster = [], set(), first
        while True:
            if not 2 <= cluster < self.geometry.clusters + 2:
                return None, "a cluster off the disk"
            if cluster in seen:
                return None, "a cluster chain that runs in a loop"
            if len(clusters) == most:
                return None, "a cluster chain longer than its size"
            seen.add(cluster)
            clusters.append(cluster)
            following = self.fat[cluster]
            if following >= END_OF_CHAIN:
                return clusters, None
            if following == BAD_CLUSTER:
                return None, "a cluster marked bad"
            cluster = following

    def claim(self, path, clusters):
        """Whether clusters belong to path alone; a cluster that another
        entry holds too makes both damaged."""
        for cluster in clusters:
            other = self.owner.get(cluster)
            if other is not None and other != path:
                self.bad_paths.add(other)
                return "a cluster that %s holds too" % shown_path(other)
        for cluster in clusters:
            self.owner[cluster] = path
        return None

    def damage(self, parent, shown, why):
        self.tree.damaged.append((parent + (shown,) if shown else parent, why))
        self.tree.damaged_in.add(parent)

    def read_clusters(self, clusters):
        data = bytearray()
        for cluster in clusters:
            self.file.seek((self.geometry.data_start + (cluster - 2) * self.geometry.per_cluster)
                           * self.geometry.sector_bytes)
            data += self.file.read(self.geometry.cluster_bytes).ljust(self.geometry.cluster_bytes, b"\0")
        return bytes(data)

    def walk(self):
        g = self.geometry
        self.file.seek(g.root_start * g.sector_bytes)
        root = self.file.read(g.root_entries * 32).ljust(g.root_entries * 32, b"\0")
        folders = [((), root)]
        while folders:
            parent, table = folders.pop()
            names = set()
            for index in range(0, len(table) // 32):
                record = table[index * 32:index * 32 + 32]
                if record[0] == 0:
                    break
                if record[0] == 0xE5:
                    continue
                attributes = record[11]
                if attributes & 0x3F == LONG_NAME:
                    continue  # a long name's piece: DOS reads only the 8.3 name
                field = record[:11]
                if field[0] == ord(".") and parent and index < 2 and field == (b"." * (index + 1)).ljust(11) \
                        and attributes & DIRECTORY:
                    continue  # a folder's own "." and ".."
                clock, date, first, size = struct.unpack_from("<HHHI", record, 22)
                if attributes & VOLUME and not attributes & (DIRECTORY | ~KNOWN_ATTRIBUTES & 0xFF):
                    continue  # a volume label names nothing
                if field in names:
                    # Neither of two entries of one name can be told to be
                    # the one DOS meant: both are left out.
                    shown = from_directory_field(field) if name_problem(field) is None else shown_name(field)
                    self.damage(parent, shown, "a name that another entry there has too")
                    continue
                names.add(field)
                found = self.entry(parent, field, attributes, date, clock, first, size)
                if found is not None and found.is_folder:
                    folders.append((found.path, self.read_clusters(found.clusters)))

    def entry(self, parent, field, attributes, date, clock, first, size):
        """The checked entry, or None (damaged, or left as the machine's)."""
        shown = shown_name(field)
        why = name_problem(field)
        device = why == DEVICE
        if device:
            why = None
        if why is None and attributes & ~KNOWN_ATTRIBUTES:
            why = "an attribute byte that DOS does not write"
        if why is None and attributes & DIRECTORY and attributes & VOLUME:
            why = "an attribute byte that DOS does not write"
        if why is not None:
            self.damage(parent, shown, why)
            return None
        path = parent + (from_directory_field(field),)
        is_folder = bool(attributes & DIRECTORY)
        if is_folder:
            if len(shown_path(path)) > self.deepest:
                self.damage(parent, path[-1], "a folder deeper than DOS's path limit")
                return None
            clusters, why = self.chain(first, math.ceil(MAX_FOLDER_BYTES / self.geometry.cluster_bytes))
        elif size == 0 and first == 0:
            clusters, why = [], None
        else:
            # A chain that runs on past the file's size is what DOSBox's FAT
            # driver leaves: it takes the next cluster as soon as a write
            # reaches the end of one, and a file it creates over an old one
            # keeps the old chain at size 0 (and leaves it when it writes
            # the new content into new clusters).  The clusters past the
            # size are lost clusters, as CHKDSK calls them, and the file is
            # its size's bytes; they still belong to this entry alone.
            clusters, why = self.chain(first, self.geometry.clusters)
            if why is None and len(clusters) * self.geometry.cluster_bytes < size:
                why = "a cluster chain shorter than its size"
        if why is None:
            why = self.claim(path, clusters)
        if why is not None:
            self.damage(parent, path[-1], why)
            return None
        if not parent and path[0] in self.leave:
            return None  # the machine's own file: its clusters are claimed, nothing more
        if device:
            self.tree.devices.append(path)
            return None
        if not is_folder:
            clusters = clusters[:math.ceil(size / self.geometry.cluster_bytes)]
        found = Entry(path, attributes, date, clock, size, clusters)
        self.tree.entries.append(found)
        return found

    def finish(self):
        """Drops what was found damaged after it was taken (a cross-link
        seen from its second holder), with all a damaged folder holds."""
        for path in self.bad_paths:
            self.damage(path[:-1], path[-1], "a cluster that another entry holds too")
        damaged = {path for path, _ in self.tree.damaged}
        kept = []
        for entry in sorted(self.tree.entries, key=lambda e: e.path):
            if any(entry.path[:n] in damaged for n in range(1, len(entry.path) + 1)):
                continue
            kept.append(entry)
        self.tree.entries = kept
        self.tree.devices = [path for path in self.tree.devices
                             if not any(path[:n] in damaged for n in range(1, len(path)))]
        return self.tree


def read_tree(file, image_bytes, partition_start, expected=None, leave=()):
    """The checked Tree of the FAT16 partition at partition_start of an
    open image; expected, the disk as it was made (Made). Raises Unreadable
    when the disk as a whole cannot be read."""
    file.seek(partition_start * 512)
    geometry = Geometry(file.read(512).ljust(512, b"\0"), image_bytes, partition_start)
    if expected is not None and geometry.key() != expected.geometry:
        raise Unreadable("its boot sector no longer describes the disk as it was made")
    fat = array("H")
    file.seek(geometry.fat_start * geometry.sector_bytes)
    fat.frombytes(file.read(geometry.fat_sectors * geometry.sector_bytes).ljust(
        geometry.fat_sectors * geometry.sector_bytes, b"\0"))
    reader = Reader(file, geometry, fat, set(leave), expected.deepest if expected is not None else 0)
    reader.walk()
    return reader.finish()
