"""The QEMU machines: QEMU (TCG) booting a real DOS from FAT16 hard disks
made for the run."""

import os
import select
import shutil
import socket
import subprocess
import tempfile
import time

from . import errorlevel, fat_disk, listed_tree
from .files import read_bytes, write_bytes, write_files
from .real_dos import V86_DRIVERS
from .run import Result, Unavailable, dos_text, translate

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
    # Where a run from a list leaves C:'s disk and the list's answer.
    LISTED_IMAGE, LISTED_ANSWER = "C.IMG", "C.JSON"

    def __init__(self, build, dos_files, name, dos, v86):
        self.build, self.dos_files, self.name, self.dos, self.v86 = build, dos_files, name, dos, v86
        self.family, self.shell_reloads = dos.title, dos.shell_reloads
        self.batch_line = dos.batch_line
        self.errorlevel_variable = dos.errorlevel_variable
        self.last_drive, self.writes_what_fits, self.ver_set = dos.last_drive, dos.writes_what_fits, dos.ver_set
        self.type_stops_when_full, self.installs_packages = dos.type_stops_when_full, dos.installs_packages
        self.batch_hands_over, self.blank_line_first = dos.batch_hands_over, dos.blank_line_first
        self.built_ins_take_input = dos.built_ins_take_input
        self.cpu_mode = "V86" if v86 else "REAL"
        self.title = ("the same under JEMM386 (virtual-8086 mode)" if v86 else
                      "%s in QEMU, shell %s" % (dos.words, self.shell))

    def system_files(self):
        """The files the machine boots from: (name on C:, path), in order."""
        files = [(os.path.basename(name), os.path.join(self.dos_files, path))
                 for name, path in self.dos.system_files()]
        if self.v86:
            files += [(n, os.path.join(self.dos_files, n)) for n in V86_DRIVERS]
        return files

    def config_sys(self, config=()):
        lines = self.dos.config + ["FILES=20"]
        if self.v86:
            lines += ["DEVICE=C:\\" + n for n in V86_DRIVERS]
        lines.append(self.dos.shell_line())
        # A line of config replaces the machine's lines of its keyword.
        replaced = {line.split("=")[0].upper() for line in config}
        return dos_text([line for line in lines if line.split("=")[0] not in replaced] + list(config))

    def run(self, c_dir, commands, folders=None, floppies=None, timeout=300, unreadable=None, config=(),
            c_list=None, stream=None):
        """unreadable=(LETTER, NAME, OFFSET): reads of the sector holding
        byte OFFSET of the file NAME in the root of that hard disk fail
        with an I/O error (QEMU's blkdebug).  config: CONFIG.SYS lines,
        each in place of the machine's lines of its keyword (SHELL=...).
        c_list: C: holds what that list names (listed_tree.py), read
        straight from its folder, and the run leaves C:'s disk and the
        list's answer in c_dir (C.IMG, C.JSON) instead of C:'s files.
        stream: the second serial port (COM2) writes into that file (a
        FIFO whose reader is there already) as DOS sends."""
        work = tempfile.mkdtemp(prefix="tarn-qemu-")
        try:
            return self._run(work, c_dir, commands, folders or {}, floppies or {}, timeout, unreadable, config,
                             c_list, stream)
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

    def _run(self, work, c_dir, commands, folders, floppies, timeout, unreadable=None, config=(), c_list=None,
             stream=None):
        disks, changes, listed = self._make_disks(work, c_dir, commands, folders, config, c_list)
        # What DOS left on its disks is outside input: each is checked
        # against the layout it was made with, entry by entry.
        made = [fat_disk.as_made(image) for image, _, _ in disks]
        if listed is not None:
            listed.write_answer(os.path.join(c_dir, self.LISTED_ANSWER), made[0])
        args, monitor = self._command_line(work, disks, floppies, unreadable)
        if stream is not None:
            args += ["-serial", "file:" + stream]  # after the console's: COM2
        console, status, timed_out, restarted, errors = self._wait(work, args, monitor, changes, timeout)
        full, damaged = copy_out(disks, made, c_dir if listed is not None else None)
        if timed_out:
            return Result(False, True, "%s did not power off within %d s; the console ends: %s"
                          % (self.name, timeout, console[-300:]), console, full=full, damaged=damaged)
        # POWEROFF 0 makes QEMU end with 1; a reset, with -no-reboot, with 0.
        if restarted or status == 0:
            return Result(False, message="%s restarted" % self.name, console=console, restarted=True)
        if status != 1:
            return Result(False, False, "QEMU ended with status %d: %s" % (status, errors.strip()), console)
        return Result(True, console=console, full=full, damaged=damaged)

    def _make_disks(self, work, c_dir, commands, folders, config, c_list=None):
        """The run's hard disks, made in work: C: with the system and boot
        files and c_dir's tree (or what c_list names), then D: with the
        machine's batch files and tools and the folder of D:.  Returns the
        disks as (image, host folder or None, names in it that are the
        machine's), the batch's Medium lines and the ListedTree of c_list
        (or None)."""
        files = self.system_files()
        listed = listed_tree.ListedTree(c_list) if c_list is not None else None
        top = [item.dos[0] for item in listed.children(())] if listed else os.listdir(c_dir)
        clash = self.reserved_names() & {n.upper() for n in top}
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
        write_files(kit, errorlevel.files("_RC", b"%s:\\" % own.encode(), b"%1", self.errorlevel_variable,
                                          self.batch_hands_over))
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
        folder_bytes = listed.bytes_on_disk() if listed else tree_bytes(c_dir)
        cylinders = fat_disk.cylinders_for(folder_bytes + sum(os.path.getsize(p) for _, p, _ in first),
                                           C_FREE_BYTES + folder_bytes)
        if cylinders is None:
            raise ValueError("%s is too large for a disk of this machine" % c_dir)
        fat_disk.make(c_image, mbr, boot_sector, cylinders)
        if listed is not None:
            with listed:
                fat_disk.fill(c_image, None, first, listed)
        else:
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
        return disks, changes, listed

    def _command_line(self, work, disks, floppies, unreadable):
        """QEMU's arguments for the disks and floppies, and the path of the
        socket of its human monitor."""
        # SeaBIOS copies the screen's text to the serial port (sercon);
        # the port is this process's pipe, the console log of the run.
        sercon = os.path.join(work, "sercon")
        write_bytes(sercon, b"\xf8\x03")
        monitor = os.path.join(work, "monitor")
        # "-d nochain" keeps QEMU from jumping straight from one translated
        # block into the next.  With those jumps QEMU 7.2 runs 4DOS 8.00's
        # start wrong (control lands in the middle of one of its
        # instructions: an invalid opcode on FreeDOS, a #GP under JEMM386, a
        # divide overflow on MS-DOS 4.00); without them, as when QEMU
        # translates one instruction at a time (-singlestep) and as in
        # Bochs, it runs.  A program that only computes takes about half as
        # long again.
        args = ["qemu-system-i386", "-machine", "pc,accel=tcg", "-cpu", "pentium", "-m", "16", "-rtc", "base=localtime",
                "-d", "nochain", "-nodefaults", "-vga", "std", "-display", "none", "-no-reboot",
                "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-serial", "stdio",
                "-monitor", "unix:%s,server=on,wait=off" % monitor,
                "-fw_cfg", "name=etc/sercon-port,file=" + sercon]
        for index, (image, _, _) in enumerate(disks):
            if unreadable and unreadable[0].upper() == chr(ord("C") + index):
                rule = os.path.join(work, "blkdebug.cfg")
                write_bytes(rule, b'[inject-error]\nevent = "read_aio"\nerrno = "5"\nsector = "%d"\n'
                            % sector_of(image, *unreadable[1:]))
                image = "blkdebug:%s:%s" % (rule, image)
            args += ["-drive", "file=%s,format=raw,if=ide,index=%d" % (image, index)]
        for letter, floppy in sorted(floppies.items()):
            args += ["-drive", floppy_drive(letter, floppy)]
        return args, monitor

    def _wait(self, work, args, monitor, changes, timeout):
        """Runs QEMU until it ends, restarts or the time is up, changing the
        floppies as the batch asks.  Returns the console's text, QEMU's
        exit status, whether the time ran out, whether DOS restarted, and
        QEMU's own words on its standard error."""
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
            # The serial console may mix the screen's last text into the
            # mark's first characters: its tail is enough.
            while b"HOST MEDIUM %d>>" % served in console:
                change_medium(monitor, changes[served])
                served += 1
        status = qemu.wait()
        qemu.stdout.close()
        errors = "\n".join(line for line in read_bytes(errors_path).decode(errors="replace").splitlines()
                           if QEMU_NOTICE not in line)
        return console.decode("latin-1"), status, timed_out, restarted, errors


def change_medium(monitor, change):
    """Puts the disk of a Medium line into its floppy drive, or takes the
    disk out, and lets the batch go on."""
    drive = "floppy%d" % (ord(change.letter) - ord("A"))
    if change.floppy.image is None:
        hmp(monitor, "eject -f " + drive)
    else:
        hmp(monitor, "change %s %s raw %s" % (drive, change.floppy.image,
                                             "read-only" if change.floppy.read_only else "read-write"))
    # _WAIT.COM then waits the 2 s that DOS gives a floppy drive without a
    # change line before it looks again.
    hmp(monitor, "sendkey ret")


def copy_out(disks, made, keep_c=None):
    """What DOS left on each disk with a host folder, into that folder:
    the drives it left full, and {letter: [(shown path, why)]} for the
    entries it left damaged.  keep_c: C:'s disk is checked, not copied
    out, and goes into that folder as it is, for its files to be read in
    place."""
    full, damaged = [], {}
    for index, (image, folder, leave) in enumerate(disks):
        if index == 0 and keep_c is not None:
            found = fat_disk.DiskFiles(image, leave, made[index])
            found.close()
            shutil.move(image, os.path.join(keep_c, Qemu.LISTED_IMAGE))
        elif folder is not None:
            found = fat_disk.copy_out(image, folder, leave, made[index])
        else:
            continue
        letter = chr(ord("C") + index)
        if found.full:
            full.append(letter)
        if found.damaged:
            damaged[letter] = found.damaged
    return full, damaged


def sector_of(image, name, offset):
    with fat_disk.Disk(image) as disk:
        return disk.sector_of(name, offset)


def tree_bytes(folder):
    """What the files and folders under folder take at most on a disk."""
    sizes, entries = [], []
    for parent, folders, names in os.walk(folder):
        sizes += [os.path.getsize(os.path.join(parent, n)) for n in names]
        entries.append(len(folders) + len(names))
    return fat_disk.tree_bytes(sizes, entries)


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


# SeaBIOS's line at each boot, on the console; QEMU's line on its standard
# error about the fw_cfg file the machine gives SeaBIOS, which says nothing
# of the run.
BOOT_MESSAGE = b"Booting from Hard Disk"
QEMU_NOTICE = "externally provided fw_cfg item names should be prefixed with opt/"
