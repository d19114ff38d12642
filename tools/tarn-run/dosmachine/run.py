"""What every machine shares of a run: the floppy disks and their
changes, what a back end cannot stage, and the batch made DOS; how it
ended (Result) is machine.py's protocol's (protocol.py), named here too
for the back ends."""

# What the back ends (dosbox.py, qemu.py) take from here of the protocol.
from .protocol import MACHINE, Damaged, Result, timeout_argument, timeout_seconds  # noqa: F401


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
