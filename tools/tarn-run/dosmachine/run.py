"""What every machine shares of a run: how it ended, the floppy disks and
their changes, what a back end cannot stage, and the batch made DOS."""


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


class Result:
    """How a run ended: finished (the batch ran to its end), timed_out, a
    message for a person when it did not finish, and what the machine's
    console showed (empty where the machine has none)."""

    def __init__(self, finished, timed_out=False, message="", console="", restarted=False, full=(), damaged=None):
        self.finished, self.timed_out, self.message, self.console = finished, timed_out, message, console
        self.restarted, self.full = restarted, list(full)
        # {drive letter: [(shown path, why)]}: what DOS left damaged on a
        # disk of the run, which did not come back.
        self.damaged = damaged or {}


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
