"""The fourth step of a run: DOS's changes on C: carried back into the
user's folder (folder_changes.py does the carrying), as a CarriedBack.
A machine stopped half-way may have left its disk half-written: only a
machine that ran to its end has its changes carried back. What DOS left
damaged on its disks did not come back; on C: no deletion is carried out
where a damaged entry was."""

import time
from dataclasses import dataclass
from typing import Optional

from . import folder_changes
from .folder_lock import FolderLock


@dataclass(frozen=True)
class CarriedBack:
    """What the carry-back did (a folder_changes.Report, None where
    nothing was carried back) and the signal that came while it ran (None
    when none came), which it let finish first."""
    report: Optional[folder_changes.Report] = None
    signalled: Optional[int] = None


def carry_back(staged, machine, lifetime, ended, collected):
    """Carries DOS's changes on C: back into the folder; ended is the
    machine's Result, collected what it left on its disks."""
    disk = collected.disk
    if disk is None or not ended.finished:
        return CarriedBack()
    damage = folder_changes.Damage()
    for entry in collected.damaged_on("C"):
        damage.paths.add(entry.path)
        damage.folders.add(entry.path[:-1])
    journal = folder_changes.Journal(staged.work)
    # A machine that writes no file times: what DOS wrote gets the
    # time the run ended.
    undated = None if machine.writes_file_times else time.time_ns()
    # Runs in one folder carry back in turns (folder_lock.py); a signal
    # while this one waits for its turn ends it as during the command.
    with FolderLock(staged.manifest.folder):
        return CarriedBack(*lifetime.held_noting(
            lambda: folder_changes.carry_back(staged.manifest, disk, journal, damage, undated)))
