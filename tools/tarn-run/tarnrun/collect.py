"""The third step of a run: what the machine left on its disks (a
Collected). The machine leaves C:'s disk unchecked: the one check of it
here gives C:'s part of the drives left full and the entries left
damaged, where the machine's result says them for its other drives (on a
run that finished or ran out of time: a machine that restarted says
nothing of its disks)."""

import os
from dataclasses import dataclass
from typing import Optional, Tuple

import dosmachine as machines
from dosmachine import c_disk, disk_files, fat_check, listed_tree
from . import left_out_names, user_folder
from .presenter import say


@dataclass(frozen=True)
class Collected:
    """C:'s disk (a disk_files.DiskFiles, checked as it was opened; None
    where the machine made none), the drives DOS left full, as letters,
    and the entries it left damaged, as (letter, dosmachine.Damaged),
    drive by drive."""
    disk: Optional[disk_files.DiskFiles]
    full: Tuple[str, ...]
    damaged: Tuple[tuple, ...]

    def damaged_on(self, letter):
        return [entry for on, entry in self.damaged if on == letter]


def c_disk_left(manifest, machine, c_drive, list_left_out):
    """The disk that DOS left as C: (a disk_files.DiskFiles), once the
    machine's answer to the list is taken into the manifest; None where
    the machine made no disk."""
    answer_path = os.path.join(c_drive, c_disk.LISTED_ANSWER)
    if not os.path.isfile(answer_path):
        return None
    answer = listed_tree.read_answer(answer_path)
    say(left_out_names.lines(user_folder.take_answer(manifest, answer), list_left_out))
    image = os.path.join(c_drive, c_disk.LISTED_IMAGE)
    if not os.path.isfile(image):
        return None
    geometry, deepest = answer.made
    return disk_files.DiskFiles(image, machine.reserved_names(), fat_check.Made(geometry, deepest))


def collect(staged, machine, ended, list_left_out=False):
    """What the machine left on its disks, with the machine's answer to
    the list taken into the manifest; ended is the machine's Result;
    list_left_out names each file left out of C: on a line of its own."""
    disk = c_disk_left(staged.manifest, machine, staged.c_drive, list_left_out)
    full, damaged = list(ended.full), dict(ended.damaged)
    if disk is not None and (ended.finished or ended.timed_out):
        if disk.full:
            full.insert(0, "C")
        if disk.damaged:
            damaged["C"] = [machines.Damaged(path, why) for path, why in disk.damaged]
    return Collected(disk, tuple(full),
                     tuple((letter, entry) for letter, entries in sorted(damaged.items()) for entry in entries))
