"""Step marks for bench/tarn-run-speed --breakdown: where TARN_STEPS names
a file, each step of a run appends "step time" to it (time.time(), which
a file's time on the host can be set beside), and the QEMU machines their
console as it arrives, as "console time bytes-in-hex" lines; the batch
marks its own steps in DOS (dos_marks), and on the QEMU machines the
boot marks the end of CONFIG.SYS (config_marks) and the start of
AUTOEXEC.BAT (autoexec_marks). Without TARN_STEPS nothing is written and
the batch, CONFIG.SYS and AUTOEXEC.BAT are as they were. The host only
keeps the marks' times: nothing in them steers a run."""

import os
import time

PATH = os.environ.get("TARN_STEPS")
# A mark from DOS: on the console (COM1, the port SeaBIOS copies the
# screen to; the closing ~ shows where the name ends, whatever of the
# screen's copy comes after it), or where there is none (DOSBox) a file in
# D:'s root that holds the name and whose time on the host is the mark's.
CONSOLE_MARK = "@ECHO ~step %s~>COM1"
FILE_MARK = "@ECHO %s>D:\\~S%02d.TXT"


def mark(step, at=None):
    if PATH:
        with open(PATH, "a") as steps:
            steps.write("%s %.6f\n" % (step.replace(" ", "-"), time.time() if at is None else at))


def file_time(step, path):
    """Marks step at the time path was last written on the host, if it is
    there."""
    if PATH:
        try:
            mark(step, os.stat(path).st_mtime)
        except OSError:
            pass


def console(chunk):
    if PATH:
        with open(PATH, "a") as steps:
            steps.write("console %.6f %s\n" % (time.time(), chunk.hex()))


def dos_mark(name, on_console, number):
    """A batch line that marks the step name from DOS."""
    return CONSOLE_MARK % name if on_console else FILE_MARK % (name, number)


def config_marks():
    """CONFIG.SYS's last lines, that mark its end on the console where the
    kernel shows ECHO lines there, before it starts the shell (none without
    TARN_STEPS)."""
    return ["ECHO ~step CONFIG~"] if PATH else []


def autoexec_marks():
    """AUTOEXEC.BAT's lines that mark its start on the console: the shell
    has started and reads AUTOEXEC.BAT (none without TARN_STEPS)."""
    return [CONSOLE_MARK % "AUTOEXEC"] if PATH else []


def dos_marks(lines, on_console):
    """The batch lines with a mark before each (named by the program it
    runs) and one at the end."""
    marked = []
    for number, line in enumerate(lines):
        programs = [word for word in line.split() if "\\" in word and "." not in word]
        name = (programs or line.split())[0].lstrip("@").split("\\")[-1]
        marked += [dos_mark(name, on_console, number), line]
    return marked + [dos_mark("end", on_console, len(lines))]


def file_marks(drive):
    """Marks the times of the file marks DOS left in drive (DOSBox)."""
    if not PATH:
        return
    for name in sorted(os.listdir(drive)):
        if name.startswith("~S") and name.endswith(".TXT"):
            path = os.path.join(drive, name)
            with open(path, "rb") as file:
                mark("dos-%s-%s" % (name[2:4], file.read().decode("latin-1").strip()), os.stat(path).st_mtime)
