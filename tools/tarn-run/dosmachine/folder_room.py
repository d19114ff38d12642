"""The room of a drive that is a host folder (DOSBox's drives besides C:):
DOSBox writes into such a folder without end, since its MOUNT -freesize
only changes the free space it reports (DOSBox 0.74-3 wrote 1.8 GB into
a folder mounted with -freesize 16 in 20 s). A watch measures each folder
as a disk made here would hold it, and says which has outgrown the room
that the QEMU machines' D: disk has."""

import os

from . import fat_disk

# What a drive may take beyond what it held when the run began: the room
# of the QEMU machines' D:, a disk of fat_disk.MIN_CYLINDERS.
ROOM = 16 << 20
# How often a running machine's folders are measured. DOSBox wrote some
# 90 MB a second into a folder: about 4.5 MB beyond ROOM at most before
# the watch sees it.
WATCH_SECONDS = 0.05


def taken(folder):
    """What the tree under folder takes on a disk made here
    (fat_disk.tree_bytes: each file and folder in whole clusters); what
    goes while it is measured counts as gone."""
    sizes, entries = [], []
    for parent, folders, names in os.walk(folder):
        entries.append(len(folders) + len(names))
        for name in names:
            try:
                sizes.append(os.lstat(os.path.join(parent, name)).st_size)
            except OSError:
                pass
    return fat_disk.tree_bytes(sizes, entries)


class Watch:
    """The folders of a run, {letter: host folder}, each measured at the
    start; outgrown() names those that now take more than ROOM beyond."""

    def __init__(self, folders):
        self.limits = {letter: taken(folder) + ROOM for letter, folder in folders.items()}
        self.folders = dict(folders)

    def outgrown(self):
        return [letter for letter, folder in sorted(self.folders.items()) if taken(folder) > self.limits[letter]]
