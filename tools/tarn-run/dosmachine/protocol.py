"""machine.py's protocol, both of its ends in one place: the request that
starts a run on a machine (a MachineRequest: to_argv() is machine.py's
command line for it, from_argv() reads that back), how the run ended (a
Result, whose ending is one Ending), which machine.py --result writes as
JSON and read_result reads back, and the list of what goes to C: (a
CList of Listed items, which listed_tree.py writes and fills C: by) with
the machine's answer to it (a ListAnswer). Whoever
starts machine.py (tarn-run) builds its request here, and machine.py
reads it here."""

import argparse
import json
import math
import os
from dataclasses import asdict, dataclass, field
from enum import Enum
from typing import Optional, Tuple

from .files import ROOT


def timeout_seconds(argument):
    """A time-out as the command line gives it (0: no limit) in seconds,
    math.inf for none, which every watchdog of the machines waits out."""
    return math.inf if argument == 0 else argument


def timeout_argument(seconds):
    """A time-out in seconds (math.inf: none) as the command line takes
    it, 0 for none, as coreutils' timeout takes it too."""
    return "0" if seconds == math.inf else repr(seconds)


class Ending(str, Enum):
    """How a run ended: the batch ran to its end (FINISHED), or not within
    the time limit (TIMED_OUT); DOS started again, or something in DOS
    powered the machine off before the batch's end (RESTARTED); a drive
    that is a host folder outgrew its room (folder_room.py) and the machine
    was stopped (STOPPED_FULL); or it failed: what the folders hold or ask
    cannot go to this machine (ValueError or Unavailable from its back
    end: USAGE), the machine cannot run here (UNAVAILABLE), or the
    emulator failed (QEMU refused a command, or ended as it should not:
    MACHINE)."""
    FINISHED = "finished"
    TIMED_OUT = "timed-out"
    RESTARTED = "restarted"
    STOPPED_FULL = "stopped-full"
    USAGE = "usage"
    UNAVAILABLE = "unavailable"
    MACHINE = "machine"

    def __str__(self):
        return self.value


FAILURES = (Ending.USAGE, Ending.UNAVAILABLE, Ending.MACHINE)
USAGE, UNAVAILABLE, MACHINE = FAILURES


@dataclass(frozen=True)
class Damaged:
    """An entry that DOS left damaged on a disk, which did not come back:
    its DOS path as names (none for the disk as a whole) and why."""
    path: tuple
    why: str

    def shown(self):
        return "\\" + "\\".join(self.path)


@dataclass(frozen=True, init=False)
class Result:
    """How a run ended (ending, an Ending), the drives DOS left full, the
    entries it left damaged by drive ({letter: [Damaged]}), a message for
    a person when it did not finish, the emulator's own words (QEMU's
    standard error, DOSBox's log) and what the machine's console showed
    (empty where the machine has none), and what became of the toolchain
    folders' drives: those DOS wrote to, whose writes were dropped
    (tools_written, letters), and what stayed off them (tools_left_out:
    [letter, host path, why]). A run from a list (c_list) leaves
    C:'s disk unchecked for its reader: full and damaged then say nothing
    of C:. The back ends say how it ended as they always have, by name
    (finished=True, timed_out=True, restarted=True, stopped_full=True or
    failure=MACHINE...), or as ending=; finished, timed_out, restarted,
    stopped_full and failure read it back so."""
    ending: Ending
    full: list = field(default_factory=list)
    damaged: dict = field(default_factory=dict)
    message: str = ""
    emulator: str = ""
    console: str = ""
    tools_written: list = field(default_factory=list)
    tools_left_out: list = field(default_factory=list)

    def __init__(self, ending=None, *, finished=False, timed_out=False, restarted=False, stopped_full=False,
                 failure="", full=(), damaged=None, message="", emulator="", console="", tools_written=(),
                 tools_left_out=()):
        if ending is None:
            named = [ending for ending, said in ((Ending.FINISHED, finished), (Ending.TIMED_OUT, timed_out),
                                                 (Ending.RESTARTED, restarted), (Ending.STOPPED_FULL, stopped_full),
                                                 (Ending(failure) if failure else None, bool(failure))) if said]
            if len(named) != 1:
                raise ValueError("a run ends one way, not %s" % (named or "none"))
            ending = named[0]
        for name, value in (("ending", Ending(ending)), ("full", list(full)), ("damaged", dict(damaged or {})),
                            ("message", message), ("emulator", emulator), ("console", console),
                            ("tools_written", list(tools_written)), ("tools_left_out", list(tools_left_out))):
            object.__setattr__(self, name, value)

    finished = property(lambda self: self.ending == Ending.FINISHED)
    timed_out = property(lambda self: self.ending == Ending.TIMED_OUT)
    restarted = property(lambda self: self.ending == Ending.RESTARTED)
    stopped_full = property(lambda self: self.ending == Ending.STOPPED_FULL)
    failure = property(lambda self: self.ending if self.ending in FAILURES else "")


def write_result(result, path):
    """The result as JSON into path, whole or not at all."""
    with open(path + ".part", "w") as file:
        json.dump(dict(asdict(result), ending=result.ending.value), file, indent=1)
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


@dataclass(frozen=True)
class MachineRequest:
    """A run that machine.py is asked for: the machine by name, the build
    it takes its tools from, the time limit in seconds, the folder drives
    and floppy drives as (letter, path), the list C: is filled from
    (c_list, listed_tree.py), where the Result goes (result), whether the
    emulator runs without its box (no_sandbox), the FIFO that COM2 writes
    into (stream), the toolchain folders' lists (tools, listed_tree.py:
    drives DOS cannot change, first on PATH), whether a QEMU machine boots
    rather than starting from its saved DOS (cold), and c_dir, C:'s folder. The
    batch comes on machine.py's
    standard input."""
    c_dir: Optional[str]
    machine: str
    build: str = os.path.join(ROOT, "build")
    timeout: float = 60
    folders: Tuple[Tuple[str, str], ...] = ()
    floppies: Tuple[Tuple[str, str], ...] = ()
    c_list: Optional[str] = None
    result: Optional[str] = None
    no_sandbox: bool = False
    stream: Optional[str] = None
    tools: Tuple[str, ...] = ()
    cold: bool = False

    def to_argv(self):
        """machine.py's arguments for this request."""
        argv = ["--machine", self.machine, "--build", self.build, "--timeout", timeout_argument(float(self.timeout))]
        argv += [word for letter, path in self.folders for word in ("--folder", "%s=%s" % (letter, path))]
        argv += [word for letter, path in self.floppies for word in ("--floppy", "%s=%s" % (letter, path))]
        argv += [word for path in self.tools for word in ("--tools", path)]
        for option, value in (("--result", self.result), ("--c-list", self.c_list), ("--stream", self.stream)):
            argv += [option, value] if value is not None else []
        argv += ["--cold"] if self.cold else []
        return argv + (["--no-sandbox"] if self.no_sandbox else []) + ([self.c_dir] if self.c_dir is not None else [])

    @classmethod
    def from_argv(cls, argv, names=None):
        """The request that machine.py's arguments argv make (names: the
        machines it may name)."""
        parser = argparse.ArgumentParser(prog="machine.py")
        add_arguments(parser, names)
        return cls.from_options(parser.parse_args(argv))

    @classmethod
    def from_options(cls, options):
        """The request of a parse of add_arguments' options."""
        pairs = lambda items: tuple(tuple(item.split("=", 1)) for item in items)
        return cls(options.c_dir, options.machine, options.build, timeout_seconds(options.timeout), pairs(options.folder),
                   pairs(options.floppy), options.c_list, options.result, options.no_sandbox, options.stream,
                   tuple(options.tools), options.cold)


def add_arguments(parser, names=None):
    """The options of a MachineRequest, added to machine.py's parser
    (names: the machines it may name, the first the default)."""
    parser.add_argument("--machine", choices=names, default=names[0] if names else None)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--timeout", type=float, default=60, help="seconds; 0: no limit")
    parser.add_argument("--folder", action="append", default=[], metavar="LETTER=DIR")
    parser.add_argument("--floppy", action="append", default=[], metavar="LETTER=IMAGE")
    parser.add_argument("--c-list", metavar="LIST", help="C: holds what LIST names (listed_tree.py)")
    parser.add_argument("--result", metavar="FILE", help="how the run ended, as JSON (protocol.Result)")
    parser.add_argument("--no-sandbox", action="store_true",
                        help="run the emulator without its box: with the network and every file and device the user"
                        " can reach")
    parser.add_argument("--stream", metavar="PATH", help="COM2 writes into PATH (a FIFO)")
    parser.add_argument("--tools", action="append", default=[], metavar="LIST",
                        help="a toolchain folder's list (listed_tree.py): a drive DOS cannot change, first on PATH")
    parser.add_argument("--cold", action="store_true",
                        help="boot a QEMU machine's DOS, not start from its saved state (as TARN_COLD=1)")
    parser.add_argument("c_dir", nargs="?")


@dataclass(frozen=True, eq=False)
class Listed:
    """One file or folder of the list: its DOS path, its host path, and
    its status when the list was made."""
    dos: tuple
    host: tuple
    is_folder: bool
    size: int
    mtime_ns: int
    mode: int
    dev: int
    ino: int
    ctime_ns: int

    @classmethod
    def from_record(cls, record):
        """The Listed of one record of the list's JSON."""
        return cls(tuple(record["dos"]), tuple(record["host"]), record["folder"], record["size"],
                   record["mtime_ns"], record["mode"], record["dev"], record["ino"], record["ctime_ns"])

    def record(self):
        return dict(dos=list(self.dos), host=list(self.host), folder=self.is_folder, size=self.size,
                    mtime_ns=self.mtime_ns, ctime_ns=self.ctime_ns, mode=self.mode, dev=self.dev, ino=self.ino)


@dataclass(frozen=True)
class CList:
    """The list of what goes to C: (machine.py --c-list): the folder by
    its path and its identity (device, inode), the number of the
    descriptor the machine inherits it open by (None: the machine opens
    the path), and each file and folder that goes in (Listed)."""
    folder: str
    identity: tuple
    descriptor: Optional[int]
    items: Tuple[Listed, ...]

    def write(self, path):
        with open(path, "w") as file:
            json.dump(dict(folder=self.folder, identity=list(self.identity), descriptor=self.descriptor,
                           items=[item.record() for item in self.items]), file)

    @classmethod
    def read(cls, path):
        with open(path) as file:
            data = json.load(file)
        return cls(data["folder"], tuple(data["identity"]), data["descriptor"],
                   tuple(map(Listed.from_record, data["items"])))


@dataclass(frozen=True)
class ListAnswer:
    """What the machine made of the list of what goes to C:: each file's
    SHA-256 as it went in ({DOS path joined by "\\": digest}), what stayed
    off the disk ((DOS path joined, host path, why) each), and the disk as
    made ((geometry key, deepest folder)), so that it can be read back in
    place."""
    digests: dict
    left_out: Tuple[Tuple[str, str, str], ...]
    made: tuple

    def write(self, path):
        with open(path, "w") as file:
            json.dump(dict(digests=self.digests, left_out=[list(entry) for entry in self.left_out],
                           made=[list(self.made[0]), self.made[1]]), file)

    @classmethod
    def read(cls, path):
        with open(path) as file:
            data = json.load(file)
        return cls(data["digests"], tuple(tuple(entry) for entry in data["left_out"]),
                   (tuple(data["made"][0]), data["made"][1]))
