"""What every machine shares of a run: how it ended, the floppy disks and
their changes, what a back end cannot stage, and the batch made DOS."""

import json
import math
import os
from dataclasses import asdict, dataclass, field


def timeout_seconds(argument):
    """A time-out as the command line gives it (0: no limit) in seconds,
    math.inf for none, which every watchdog of the machines waits out."""
    return math.inf if argument == 0 else argument


def timeout_argument(seconds):
    """A time-out in seconds (math.inf: none) as the command line takes
    it, 0 for none, as coreutils' timeout takes it too."""
    return "0" if seconds == math.inf else repr(seconds)


class Unavailable(Exception):
    """This back end cannot run on this machine; the text says why."""


class Floppy:
    """A disk for a floppy drive: a 1.44 MB FAT image (written in place, or
    write-protected), or None for a drive with no disk in it."""

    def __init__(self, image, read_only=False):
        self.image, self.read_only = image, read_only


class Medium:
    """A line of a batch: the disk in a floppy drive changes here."""

    def __init__(self, letter, floppy):
        self.letter, self.floppy = letter.upper(), floppy


# What kind of failure a run that did not finish met, besides a time-out
# and a restart: what the folders hold or ask cannot go to this machine
# (ValueError or Unavailable from its back end), the machine cannot run
# here, or the emulator failed (QEMU refused a command, or ended as it
# should not).
USAGE, UNAVAILABLE, MACHINE = "usage", "unavailable", "machine"


@dataclass
class Damaged:
    """An entry that DOS left damaged on a disk, which did not come back:
    its DOS path as names (none for the disk as a whole) and why."""
    path: tuple
    why: str

    def shown(self):
        return "\\" + "\\".join(self.path)


@dataclass(kw_only=True)
class Result:
    """How a run ended: finished (the batch ran to its end), timed_out,
    restarted (DOS started again, or something in DOS powered the machine
    off before the batch's end), stopped_full (a drive that is a host
    folder outgrew its room, folder_room.py, and the machine was stopped:
    full names it), failure (USAGE, UNAVAILABLE, MACHINE;
    empty otherwise), the drives DOS left full, the entries it left
    damaged by drive ({letter: [Damaged]}), a message for a person when it
    did not finish, the emulator's own words (QEMU's standard error,
    DOSBox's log) and what the machine's console showed (empty where the
    machine has none), and what became of the toolchain folders' drives.
    Each field is given by name.  A run from a list
    (c_list) leaves C:'s disk unchecked for its reader: full and damaged
    then say nothing of C:."""
    finished: bool
    timed_out: bool = False
    restarted: bool = False
    stopped_full: bool = False
    failure: str = ""
    full: list = field(default_factory=list)
    damaged: dict = field(default_factory=dict)
    message: str = ""
    emulator: str = ""
    console: str = ""
    # The toolchain folders' drives (tools_disk.py) that DOS wrote to,
    # whose writes were dropped, and what stayed off them: [letter, host
    # path, why].
    tools_written: list = field(default_factory=list)
    tools_left_out: list = field(default_factory=list)


def write_result(result, path):
    """The result as JSON into path, whole or not at all."""
    with open(path + ".part", "w") as file:
        json.dump(asdict(result), file, indent=1)
    os.replace(path + ".part", path)


def read_result(path):
    """The Result that write_result left in path, or None when there is
    none (the machine's command line ended before it wrote one)."""
    try:
        with open(path) as file:
            record = json.load(file)
    except (OSError, ValueError):
        return None
    record["damaged"] = {letter: [Damaged(tuple(entry["path"]), entry["why"]) for entry in entries]
                         for letter, entries in record["damaged"].items()}
    return Result(**record)


def translate(commands, tools, medium=None):
    """The batch's lines with the lines of our own made DOS: "@RC FILE"
    calls the machine's _RC.BAT on its tools drive; a Medium line becomes
    medium(index, line), or Unavailable when the machine has none."""
    lines, changes = [], []
    for line in commands:
        if isinstance(line, Medium):
            if medium is None:
                raise Unavailable("this machine cannot change a floppy disk during a run")
            changes.append(line)
            lines.append(medium(len(changes) - 1))
        elif line.split()[:1] == ["@RC"] and len(line.split()) == 2:
            lines.append("@CALL %s:\\_RC.BAT %s" % (tools, line.split()[1]))
        else:
            lines.append(line)
    return lines, changes


def dos_text(lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")
