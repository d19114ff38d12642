"""The DOS machines by name: each one's capabilities, whether it can run
here, and the machine itself."""

import os
import select
import shutil
import socket
import subprocess
import tempfile
import time

from . import errorlevel, fat_disk

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
DOSBOX_RUN = os.path.join(ROOT, "scripts", "dosbox-run")


class RealDos:
    """A DOS that the QEMU machine boots from its files: the system files in
    the order they go first into C:'s root directory (a boot sector finds
    its DOS there) and the boot sector, each a path below the real-DOS
    folder, the CONFIG.SYS lines of this DOS before the drivers, and its
    kernel and shell in words."""

    def __init__(self, title, system, boot_sector, config, words, shell_reloads=False, batch_line=None,
                 errorlevel_variable=False, runs_hidden=True, writes_what_fits=True, type_stops_when_full=False,
                 installs_packages=False):
        self.title, self.system, self.boot_sector = title, system, boot_sector
        self.config, self.words, self.shell_reloads = config, words, shell_reloads
        self.batch_line = batch_line  # the most of a batch line its shell reads, or None: no less than 256
        self.errorlevel_variable = errorlevel_variable  # its shell knows %ERRORLEVEL%
        self.runs_hidden = runs_hidden  # its shell runs a program with the hidden attribute
        self.last_drive = "E"  # the last drive letter it selects (no LASTDRIVE line)
        # AH=40h stores what fits of a write larger than the room left on
        # the disk; else it stores nothing of it.
        self.writes_what_fits = writes_what_fits
        self.type_stops_when_full = type_stops_when_full  # its shell's TYPE ends when the output's disk is full
        self.installs_packages = installs_packages  # its users install packages with PKG under %DOSDIR%
        self.ver_set = False  # no VER SET: programs see the DOS version it reports


# SWITCHES=/N: no F5/F8 wait at boot.  VERSION: programs see DOS 6.22.
FREEDOS = RealDos("FreeDOS", ["KERNEL.SYS", "COMMAND.COM"], "FAT16.BIN", ["SWITCHES=/N", "VERSION=6.22"],
                  "the FreeDOS kernel and FreeCOM", errorlevel_variable=True, installs_packages=True)
# MS-DOS 4.00 has neither line; its boot sector loads the first two files
# of the root directory, which must be IO.SYS and MSDOS.SYS.  Its shell
# loads its transient part again from COMSPEC, and stops when COMSPEC
# names another program.
MSDOS4 = RealDos("MS-DOS 4.00", ["MSDOS4/IO.SYS", "MSDOS4/MSDOS.SYS", "MSDOS4/COMMAND.COM"], "MSDOS4/BOOT.BIN",
                 [], "MS-DOS 4.00 and its COMMAND.COM", shell_reloads=True, batch_line=127, runs_hidden=False,
                 writes_what_fits=False, type_stops_when_full=True)
# The Enhanced DR-DOS kernel is one KERNEL.SYS that FreeDOS's boot sector
# loads; FreeCOM as its shell keeps the suites' texts those of FreeDOS.
EDRDOS = RealDos("Enhanced DR-DOS", ["EDRDOS/KERNEL.SYS", "COMMAND.COM"], "FAT16.BIN", ["SWITCHES=/N"],
                 "the Enhanced DR-DOS kernel and FreeCOM", errorlevel_variable=True, writes_what_fits=False)
# The QEMU machines: each DOS in real mode and in virtual-8086 mode.
QEMU_MACHINES = [("freedos", FREEDOS, False), ("freedos-v86", FREEDOS, True),
                 ("msdos4", MSDOS4, False), ("msdos4-v86", MSDOS4, True),
                 ("edrdos", EDRDOS, False), ("edrdos-v86", EDRDOS, True)]
# HIMEMX and JEMM386 (FreeDOS's) put either DOS into virtual-8086 mode.
V86_DRIVERS = ["HIMEMX.EXE", "JEMM386.EXE"]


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


# ------------------------------------------------------------------ DOSBox --

class DosBox:
    """DOSBox 0.74 through scripts/dosbox-run."""
    name = "dosbox"
    family = "DOSBox"
    title = "DOSBox, its shell Z:\\COMMAND.COM; C: is the folder itself"
    shell = "Z:\\COMMAND.COM"
    path = "Z:\\"           # PATH as the machine starts
    cpu_mode = "REAL"       # what CPUMODE.COM reports there
    copies_folder = False   # C: is the host folder itself
    folder_drives = "DEFGHIJKLMNOPQRSTUVWX"
    tools_drive = "Y"       # the machine's own files: a drive of their own
    fails_sectors = False   # no unreadable=
    changes_media = False   # no Medium lines, no empty or locked floppies
    has_console = False
    real_kernel = False     # DOSBox emulates the DOS services
    batch_line = None       # its shell reads a batch line of any length a request holds
    errorlevel_variable = False  # its shell has no %ERRORLEVEL%
    shell_reloads = False   # its shell needs no COMSPEC to go on
    last_drive = "Z"        # its own drive, Z:
    writes_what_fits = True  # AH=40h stores what fits of a write larger than the disk's room
    type_stops_when_full = False  # not shown: its folder drives are host folders
    installs_packages = False
    ver_set = True          # its shell's VER SET makes programs see another DOS version

    def run(self, c_dir, commands, folders=None, floppies=None, timeout=300, unreadable=None, config=()):
        if unreadable or config:
            raise Unavailable("DOSBox can neither fail a sector nor take CONFIG.SYS lines")
        args = [DOSBOX_RUN, "--timeout", str(timeout)]
        for letter, floppy in sorted((floppies or {}).items()):
            if floppy.image is None or floppy.read_only:
                raise Unavailable("DOSBox has neither empty nor write-protected floppy drives")
            args += ["--image", "%s=%s" % (letter, floppy.image)]
        for letter, folder in sorted((folders or {}).items()):
            args += ["--mount", "%s=%s" % (letter, folder)]
        lines, _ = translate(commands, self.tools_drive)
        # dosbox-run's own files go to a drive of their own, so C: gets
        # nothing of the machine's.
        work = tempfile.mkdtemp(prefix="tarn-dosbox-")
        try:
            write_files(work, errorlevel.files("_RC", b"%s:\\" % self.tools_drive.encode(), b"%1"))
            done = subprocess.run(args + ["--work", "%s=%s" % (self.tools_drive, work), c_dir],
                                  input="\n".join(lines).encode("latin-1"), capture_output=True)
            log = ""
            if done.returncode:
                log = done.stderr.decode(errors="replace").strip()
        finally:
            shutil.rmtree(work)
        return Result(done.returncode == 0, done.returncode == 124, log)


# ------------------------------------------------------------------- QEMU --

MTOOLS_ENV = fat_disk.MTOOLS_ENV
# What C: has free for what DOS writes: this, and as much again as the
# folder takes, so that a copy of all of it fits too.
C_FREE_BYTES = 16 << 20


class Qemu:
    """QEMU (TCG) booting a real DOS from a FAT16 hard disk made for the
    run."""
    shell = "C:\\COMMAND.COM"
    path = ""               # PATH as the machine starts: none
    copies_folder = True    # C: is a disk made from the folder, copied back
    folder_drives = "D"     # DOS before 5.0 sees two hard disks at most
    tools_drive = "D"       # the machine's own files: in D:'s root
    fails_sectors = True
    changes_media = True
    has_console = True      # the screen's text, through the serial port
    real_kernel = True

    def __init__(self, build, dos_files, name, dos, v86):
        self.build, self.dos_files, self.name, self.dos, self.v86 = build, dos_files, name, dos, v86
        self.family, self.shell_reloads = dos.title, dos.shell_reloads
        self.batch_line = dos.batch_line
        self.errorlevel_variable = dos.errorlevel_variable
        self.last_drive, self.writes_what_fits, self.ver_set = dos.last_drive, dos.writes_what_fits, dos.ver_set
        self.type_stops_when_full, self.installs_packages = dos.type_stops_when_full, dos.installs_packages
        self.cpu_mode = "V86" if v86 else "REAL"
        self.title = ("the same under JEMM386 (virtual-8086 mode)" if v86 else
                      "%s in QEMU, shell %s" % (dos.words, self.shell))

    def system_files(self):
        """The files the machine boots from: (name on C:, path), in order."""
        files = [(os.path.basename(n), os.path.join(self.dos_files, n)) for n in self.dos.system]
        if self.v86:
            files += [(n, os.path.join(self.dos_files, n)) for n in V86_DRIVERS]
        return files

    def config_sys(self, config=()):
        lines = self.dos.config + ["FILES=20"]
        if self.v86:
            lines += ["DEVICE=C:\\" + n for n in V86_DRIVERS]
        lines.append("SHELL=C:\\COMMAND.COM C:\\ /E:1024 /P")
        # A line of config replaces the machine's lines of its keyword.
        replaced = {line.split("=")[0].upper() for line in config}
        return dos_text([line for line in lines if line.split("=")[0] not in replaced] + list(config))

    def run(self, c_dir, commands, folders=None, floppies=None, timeout=300, unreadable=None, config=()):
        """unreadable=(LETTER, NAME, OFFSET): reads of the sector holding
        byte OFFSET of the file NAME in the root of that hard disk fail
        with an I/O error (QEMU's blkdebug).  config: CONFIG.SYS lines,
        each in place of the machine's lines of its keyword (SHELL=...)."""
        work = tempfile.mkdtemp(prefix="tarn-qemu-")
        try:
            return self._run(work, c_dir, commands, folders or {}, floppies or {}, timeout, unreadable, config)
        finally:
            shutil.rmtree(work)

    # The machine's own files in C:'s root besides the system files: DOS
    # reads them there at boot.  Hidden, system and read-only, DIR does not
    # list them and DEL does not delete them.
    BOOT_FILES = ["CONFIG.SYS", "AUTOEXEC.BAT"]

    def reserved_names(self):
        """The names in C:'s root that are the machine's."""
        return {name for name, _ in self.system_files()} | set(self.BOOT_FILES)

    def root_entries_free(self):
        """How many files and folders the root of C: holds besides the
        machine's own."""
        return fat_disk.ROOT_ENTRIES - len(self.reserved_names())

    def folder_capacity(self):
        """How many bytes of files and folders (in the largest clusters)
        C: takes from a host folder besides the machine's own files."""
        system = sum(fat_disk.allocated_bytes(os.path.getsize(path)) for _, path in self.system_files())
        disk = (fat_disk.MAX_CYLINDERS - 1) * fat_disk.CYLINDER_BYTES - 2 * fat_disk.LARGEST_CLUSTER
        return (disk - C_FREE_BYTES - system) // 2

    def _run(self, work, c_dir, commands, folders, floppies, timeout, unreadable=None, config=()):
        files = self.system_files()
        clash = self.reserved_names() & {n.upper() for n in os.listdir(c_dir)}
        if clash:
            raise ValueError("C: may not hold the machine's own " + ", ".join(sorted(clash)))
        mbr = read_bytes(os.path.join(self.build, "dos-tools", "MBR.BIN"))
        tools = os.path.join(self.build, "dos-tools")
        own = self.tools_drive

        # C: the system and the boot files, then the caller's tree; the
        # batch files and tools on a drive of the machine's own.
        boot, kit = os.path.join(work, "boot"), os.path.join(work, "kit")
        os.mkdir(boot)
        os.mkdir(kit)
        write_bytes(os.path.join(boot, "CONFIG.SYS"), self.config_sys(config))
        write_bytes(os.path.join(boot, "AUTOEXEC.BAT"),
                    dos_text(["@ECHO OFF", "CALL %s:\\_RUN.BAT" % own, "%s:\\_OFF.COM 0" % own]))
        shutil.copy(os.path.join(tools, "POWEROFF.COM"), os.path.join(kit, "_OFF.COM"))
        shutil.copy(os.path.join(tools, "HOSTWAIT.COM"), os.path.join(kit, "_WAIT.COM"))
        write_files(kit, errorlevel.files("_RC", b"%s:\\" % own.encode(), b"%1", self.errorlevel_variable))
        lines, changes = translate(commands, own, lambda index: "@%s:\\_WAIT.COM MEDIUM %d" % (own, index))
        write_bytes(os.path.join(kit, "_RUN.BAT"), dos_text(lines))
        hidden = fat_disk.HIDDEN | fat_disk.SYSTEM | fat_disk.READ_ONLY
        # A shell that runs no hidden program (MS-DOS 4.00's) could not run
        # its own COMMAND.COM for a command's COMMAND /C: that one is only
        # read-only.
        shown = {"COMMAND.COM"} if not self.dos.runs_hidden else set()
        first = [(name, path, fat_disk.READ_ONLY if name in shown else hidden) for name, path in files] + \
            [(name, os.path.join(boot, name), hidden) for name in self.BOOT_FILES]
        # Every disk gets the DOS's boot sector, as its FORMAT would write.
        boot_sector = read_bytes(os.path.join(self.dos_files, self.dos.boot_sector))
        c_image = os.path.join(work, "C.IMG")
        folder_bytes = tree_bytes(c_dir)
        cylinders = fat_disk.cylinders_for(folder_bytes + sum(os.path.getsize(p) for _, p, _ in first),
                                           C_FREE_BYTES + folder_bytes)
        if cylinders is None:
            raise ValueError("%s is too large for a disk of this machine" % c_dir)
        fat_disk.make(c_image, mbr, boot_sector, cylinders)
        fat_disk.fill(c_image, c_dir, first)
        disks = [(c_image, c_dir, self.reserved_names())]
        # The machine's batch files and tools, in the root of D:.
        own_names = set(os.listdir(kit))
        tools = [(name, os.path.join(kit, name), 0) for name in sorted(own_names)]
        for number, (letter, folder) in enumerate(sorted(folders.items()) or [(own, None)], 1):
            if letter.upper() != self.folder_drives[number - 1:number]:
                raise Unavailable("this machine's folder drive is %s:, not %s:" % (self.folder_drives, letter))
            if folder is not None and number == 1:
                clash = own_names & {n.upper() for n in os.listdir(folder)}
                if clash:
                    raise ValueError("D: may not hold the machine's own " + ", ".join(sorted(clash)))
            image = os.path.join(work, letter.upper() + ".IMG")
            fat_disk.make(image, mbr, boot_sector)
            fat_disk.fill(image, folder, tools if number == 1 else ())
            if folder is not None:
                disks.append((image, folder, own_names if number == 1 else set()))
            else:
                disks.append((image, None, ()))

        # SeaBIOS copies the screen's text to the serial port (sercon);
        # the port is this process's pipe, the console log of the run.
        sercon = os.path.join(work, "sercon")
        write_bytes(sercon, b"\xf8\x03")
        monitor = os.path.join(work, "monitor")
        args = ["qemu-system-i386", "-machine", "pc,accel=tcg", "-cpu", "pentium", "-m", "16", "-rtc", "base=localtime",
                "-nodefaults", "-vga", "std", "-display", "none", "-no-reboot",
                "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-serial", "stdio",
                "-monitor", "unix:%s,server=on,wait=off" % monitor,
                "-fw_cfg", "name=etc/sercon-port,file=" + sercon]
        made = [fat_disk.as_made(image) for image, _, _ in disks]
        for index, (image, _, _) in enumerate(disks):
            if unreadable and unreadable[0].upper() == chr(ord("C") + index):
                rule = os.path.join(work, "blkdebug.cfg")
                write_bytes(rule, b'[inject-error]\nevent = "read_aio"\nerrno = "5"\nsector = "%d"\n'
                            % sector_of(image, *unreadable[1:]))
                image = "blkdebug:%s:%s" % (rule, image)
            args += ["-drive", "file=%s,format=raw,if=ide,index=%d" % (image, index)]
        for letter, floppy in sorted(floppies.items()):
            args += ["-drive", floppy_drive(letter, floppy)]

        began = time.monotonic()
        errors_path = os.path.join(work, "qemu.err")
        with open(errors_path, "wb") as errors_file:
            qemu = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors_file)
        console, timed_out, restarted = b"", False, False
        served = 0
        while True:
            left = timeout - (time.monotonic() - began)
            if left <= 0:
                timed_out = True
                qemu.kill()
                break
            ready, _, _ = select.select([qemu.stdout], [], [], min(left, 1.0))
            if not ready:
                continue
            chunk = os.read(qemu.stdout.fileno(), 65536)
            if not chunk:
                break
            console += chunk
            # int 19h starts the boot again without a reset: a second boot
            # message (a reset ends QEMU itself, as -no-reboot asks).
            if console.count(BOOT_MESSAGE) > 1:
                restarted = True
                qemu.kill()
                break
            # A Medium line: the batch waits in _WAIT.COM for the change.
            while b"<<HOST MEDIUM %d>>" % served in console:
                change = changes[served]
                drive = "floppy%d" % (ord(change.letter) - ord("A"))
                if change.floppy.image is None:
                    hmp(monitor, "eject -f " + drive)
                else:
                    hmp(monitor, "change %s %s raw %s" % (drive, change.floppy.image,
                                                         "read-only" if change.floppy.read_only else "read-write"))
                # _WAIT.COM then waits the 2 s that DOS gives a floppy
                # drive without a change line before it looks again.
                hmp(monitor, "sendkey ret")
                served += 1
        status = qemu.wait()
        qemu.stdout.close()
        errors = "\n".join(line for line in read_bytes(errors_path).decode(errors="replace").splitlines()
                           if QEMU_NOTICE not in line)
        console = console.decode("latin-1")
        # What DOS left on its disks is outside input: each is checked
        # against the layout it was made with, entry by entry.
        full, damaged = [], {}
        for index, (image, folder, leave) in enumerate(disks):
            if folder is not None:
                found = fat_disk.copy_out(image, folder, leave, made[index])
                letter = chr(ord("C") + index)
                if found.full:
                    full.append(letter)
                if found.damaged:
                    damaged[letter] = found.damaged
        if timed_out:
            return Result(False, True, "%s did not power off within %d s; the console ends: %s"
                          % (self.name, timeout, console[-300:]), console, full=full, damaged=damaged)
        # POWEROFF 0 makes QEMU end with 1; a reset, with -no-reboot, with 0.
        if restarted or status == 0:
            return Result(False, message="%s restarted" % self.name, console=console, restarted=True)
        if status != 1:
            return Result(False, False, "QEMU ended with status %d: %s" % (status, errors.strip()), console)
        return Result(True, console=console, full=full, damaged=damaged)


def sector_of(image, name, offset):
    with fat_disk.Disk(image) as disk:
        return disk.sector_of(name, offset)


def tree_bytes(folder):
    """What the files and folders under folder take at most on a disk."""
    total = 0
    for parent, folders, names in os.walk(folder):
        total += sum(fat_disk.allocated_bytes(os.path.getsize(os.path.join(parent, n))) for n in names)
        total += fat_disk.allocated_bytes((len(folders) + len(names) + 2) * 32)
    return total


def floppy_drive(letter, floppy):
    drive = "if=floppy,index=%d" % (ord(letter.upper()) - ord("A"))
    if floppy.image is not None:
        drive += ",format=raw,file=" + floppy.image + (",readonly=on" if floppy.read_only else "")
    return drive


def hmp(path, command):
    """One command to QEMU's human monitor, answered before it returns."""
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(path)
        s.settimeout(10)
        reply = b""
        s.sendall(command.encode() + b"\n")
        while reply.count(b"(qemu)") < 2:
            data = s.recv(4096)
            if not data:
                break
            reply += data


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_files(folder, files):
    """Writes {name: bytes} into folder."""
    for name, data in files.items():
        write_bytes(os.path.join(folder, name), data)


# SeaBIOS's line at each boot, on the console; QEMU's line on its standard
# error about the fw_cfg file the machine gives SeaBIOS, which says nothing
# of the run.
BOOT_MESSAGE = b"Booting from Hard Disk"
QEMU_NOTICE = "externally provided fw_cfg item names should be prefixed with opt/"


# ---------------------------------------------------------------- choosing --

def realdos_folder():
    """The folder of the real DOS files: TARN_REALDOS, or the default one
    that scripts/realdos-files fills."""
    folder = os.environ.get("TARN_REALDOS")
    if folder:
        return folder
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(data, "tarn", "realdos")


def catalogue(build):
    """Every machine, whether it can run here or not, in order."""
    return [DosBox()] + [Qemu(build, realdos_folder(), name, dos, v86) for name, dos, v86 in QEMU_MACHINES]


NAMES = [m.name for m in catalogue("")]
# What --list tells of each machine.
CAPABILITIES = ["title", "family", "shell", "path", "cpu_mode", "copies_folder", "folder_drives", "tools_drive",
                "fails_sectors", "changes_media", "has_console", "real_kernel", "batch_line", "errorlevel_variable",
                "shell_reloads", "last_drive", "writes_what_fits", "type_stops_when_full", "installs_packages", "ver_set"]


def get(name, build):
    """The machine of that name, or Unavailable saying what is missing."""
    machine = next((m for m in catalogue(build) if m.name == name), None)
    if machine is None:
        raise ValueError("no machine " + name)
    if isinstance(machine, DosBox):
        if not shutil.which("dosbox"):
            raise Unavailable("dosbox is not installed (scripts/setup installs it)")
        return machine
    folder, dos = machine.dos_files, machine.dos
    for title, names in [(dos.title, dos.system + [dos.boot_sector]),
                         ("memory manager", V86_DRIVERS if machine.v86 else [])]:
        missing = [n for n in names if not os.path.isfile(os.path.join(folder, n))]
        if missing:
            raise Unavailable("the %s files are not in %s (%s missing; scripts/realdos-files makes them)"
                              % (title, folder, ", ".join(missing)))
    for program in ("qemu-system-i386", "mkfs.fat", "mcopy"):
        if not shutil.which(program, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"):
            raise Unavailable("%s is not installed (scripts/setup realdos installs it)" % program)
    if not os.path.isfile(os.path.join(build, "dos-tools", "MBR.BIN")):
        raise Unavailable("%s has no dos-tools/MBR.BIN (scripts/build, or scripts/build realdos, makes it)" % build)
    return machine


def listing(build):
    """Each machine's name and capabilities, for --list."""
    return {m.name: {key: getattr(m, key) for key in CAPABILITIES} for m in catalogue(build)}


def summary(build):
    """One line for a person: the machines that can run here, and the ones
    that cannot with why."""
    ready, skipped = [], {}
    for name in NAMES:
        try:
            get(name, build)
            ready.append(name)
        except Unavailable as why:
            skipped.setdefault(str(why), []).append(name)
    line = "DOS machines: ran " + (", ".join(ready) or "none")
    for why, names in skipped.items():
        line += "; skipped %s: %s" % (", ".join(names), why)
    return line
