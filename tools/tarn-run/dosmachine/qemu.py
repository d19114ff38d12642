"""The QEMU machines: QEMU (TCG) booting a real DOS from FAT16 hard disks
made for the run."""

import os
import select
import shutil
import subprocess
import time
from dataclasses import replace

from . import c_disk, errorlevel, fat_disk, sandbox, steps, tools_disk
from .capabilities import Capable
from .control import Control
from .files import read, write, write_files
from .lifetime import Lifetime
from .qmp import Qmp, QmpError
from .real_dos import V86_DRIVERS
from .run import MACHINE, Damaged, Result, Unavailable, dos_text, translate


class Qemu(Capable):
    """QEMU (TCG) booting a real DOS from a FAT16 hard disk made for the
    run."""
    sandboxed = True        # runs in the box of sandbox.py

    def __init__(self, build, dos_files, name, dos, v86):
        self.build, self.dos_files, self.name, self.dos, self.v86 = build, dos_files, name, dos, v86
        self.capabilities = (replace(dos.capabilities, cpu_mode="V86",
                                     title="the same under JEMM386 (virtual-8086 mode)") if v86 else dos.capabilities)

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
        # With TARN_STEPS the last line marks CONFIG.SYS's end, after every
        # driver, where the kernel shows ECHO lines (steps.py).
        replaced = {line.split("=")[0].upper() for line in config}
        return dos_text([line for line in lines if line.split("=")[0] not in replaced] + list(config)
                        + (steps.config_marks() if self.dos.config_echoes else []))

    def run(self, c_dir, commands, folders=None, floppies=None, timeout=300, unreadable=None, config=(),
            c_list=None, stream=None, tools=()):
        """unreadable=(LETTER, NAME, OFFSET): reads of the sector holding
        byte OFFSET of the file NAME in the root of that hard disk fail
        with an I/O error (QEMU's blkdebug).  config: CONFIG.SYS lines,
        each in place of the machine's lines of its keyword (SHELL=...).
        c_list: C: holds what that list names (listed_tree.py), read
        straight from its folder, and the run leaves C:'s disk and the
        list's answer in c_dir (C.IMG, C.JSON) instead of C:'s files.
        stream: the second serial port (COM2) writes into that file (a
        FIFO whose reader is there already) as DOS sends.
        tools: the lists of toolchain folders (listed_tree.py), each a
        hard disk after D: (tools_disk.py) that the run cannot change,
        first on PATH.
        The floppy changes, a restart and the end of the batch reach this
        side on channels that DOS programs' text does not reach: the tools'
        own (control.py) and QEMU's events on QMP; the console is the run's
        log only.
        QEMU runs only within the run: whatever ends it, QEMU is killed
        and waited for before the run's files go.  A command that QEMU
        refuses (a floppy it cannot open) ends the run, unfinished, with
        QEMU's error."""
        try:
            with Lifetime("tarn-qemu-") as life:
                return self._run(life, c_dir, commands, folders or {}, floppies or {}, timeout, unreadable, config,
                                 c_list, stream, tools)
        except QmpError as refused:
            return Result(finished=False, failure=MACHINE, message="%s stopped: %s" % (self.name, refused),
                          emulator=getattr(refused, "words", ""), console=getattr(refused, "console", ""))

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
        return c_disk.folder_capacity([(name, path, 0) for name, path in self.system_files()])

    def _run(self, life, c_dir, commands, folders, floppies, timeout, unreadable=None, config=(), c_list=None,
             stream=None, tools=()):
        work = life.work
        # Each toolchain folder's disk is an overlay over its cached image,
        # which QEMU opens read-only (it refuses a read-only IDE hard disk).
        toolchains = tools_disk.drives(tools, self.toolchain_drives, set(folders), work,
                                       read(os.path.join(self.build, "dos-tools", "MBR.BIN")) or b"",
                                       read(os.path.join(self.dos_files, self.dos.boot_sector)),
                                       logical=self.toolchain_on_d)
        commands = tools_disk.path_line(toolchains, self.path) + list(commands)
        # What DOS left on its disks is outside input: each is checked
        # against the layout it was made with (made), entry by entry.
        control = life.closes(Control(os.path.join(work, "control")))
        disks, made, changes = self._make_disks(work, c_dir, commands, folders, config, c_list, control)
        for drive in toolchains:
            if isinstance(drive.disk, tools_disk.Logical):
                drive.disk.attach(disks[1][0])
        args, qmp = self._command_line(work, disks, floppies, unreadable)
        overlays = [drive for drive in toolchains if isinstance(drive.disk, tools_disk.Overlay)]
        for number, drive in enumerate(overlays, len(disks)):
            args += ["-drive", "file=%s,format=qcow2,if=ide,index=%d" % (drive.disk.path, number)]
        args += control.qemu_arguments()
        if stream is not None:
            args += ["-serial", "file:" + stream]  # after the console's: COM2
        # QEMU sees its work folder (the disks, the QMP socket) and the
        # floppies of the run, those the batch changes to as well.
        writable, readable = sandbox.disks(list(floppies.values()) + [change.floppy for change in changes])
        readable += [drive.disk.image for drive in toolchains]
        args = sandbox.command(args, [work] + writable + ([stream] if stream else []), readable, work,
                               self.sandboxed)
        steps.mark("disks-made")
        console, status, timed_out, shutdown, errors, started = self._wait(life, args, qmp, control, changes,
                                                                          timeout)
        steps.mark("qemu-ended")
        if not started:
            # QEMU ends with 1 when it cannot start, as after POWEROFF 0:
            # only its connection tells them apart.
            return Result(finished=False, failure=MACHINE, message="QEMU did not start (status %d): %s"
                          % (status, errors.strip()), emulator=errors, console=console)
        full, damaged = c_disk.copy_out(disks, made, c_dir if c_list is not None else None)
        steps.mark("copied-out")
        written, left_out = tools_disk.dropped(toolchains)
        result = self._ended(console, status, timed_out, shutdown, errors, control, full, damaged, timeout)
        return replace(result, tools_written=written, tools_left_out=left_out)

    def _ended(self, console, status, timed_out, shutdown, errors, control, full, damaged, timeout):
        """How a run that QEMU started ended, from what it left."""
        if timed_out:
            return Result(finished=False, timed_out=True, full=full, damaged=damaged, emulator=errors, console=console,
                          message="%s did not power off within %d s; the console ends: %s"
                          % (self.name, timeout, shown(console[-300:])))
        # A reset, and a second boot (which the disk's boot record turns
        # into one), end QEMU under -no-reboot, as QMP tells.
        if shutdown == "guest-reset":
            return Result(finished=False, restarted=True, message="%s restarted" % self.name, emulator=errors,
                          console=console)
        # POWEROFF N makes QEMU end with 2N+1: the batch's end, once it has
        # told the host so; anything else in DOS that wrote there stopped it.
        if status == 1 and "OFF" in control.heard:
            return Result(finished=True, full=full, damaged=damaged, emulator=errors, console=console)
        if status % 2 == 1 and not errors.strip():
            return Result(finished=False, restarted=True, message="%s was powered off before the end of its batch"
                          % self.name, emulator=errors, console=console)
        return Result(finished=False, failure=MACHINE, message="QEMU ended with status %d: %s" % (status, errors.strip()),
                      emulator=errors, console=console)

    def _make_disks(self, work, c_dir, commands, folders, config, c_list, control):
        """The run's hard disks, made in work: C: with the system and boot
        files and c_dir's tree (or what c_list names), then D: with the
        machine's batch files and tools and the folder of D:.  Returns the
        disks as (image, host folder or None, names in it that are the
        machine's), each disk as made (fat_check.Made) and the batch's
        Medium lines; from c_list, the list's answer goes into c_dir."""
        mbr = read(os.path.join(self.build, "dos-tools", "MBR.BIN"))
        # Every disk gets the DOS's boot sector, as its FORMAT would write.
        boot_sector = read(os.path.join(self.dos_files, self.dos.boot_sector))
        boot, kit, changes = self._machine_files(work, commands, config, control)
        c_image, c_made = c_disk.make(work, c_dir, self._c_root(boot), self.reserved_names(), mbr, boot_sector,
                                      c_list)
        disks, made = self._folder_disks(work, folders, kit, mbr, boot_sector)
        return [(c_image, c_dir, self.reserved_names())] + disks, [c_made] + made, changes

    def _machine_files(self, work, commands, config, control):
        """The machine's own files, made in work: the boot files that go
        into C:'s root (boot), and the batch files and tools that go into
        D:'s (kit); returns both folders and the batch's Medium lines.
        The tools tell the host through control."""
        tools = os.path.join(self.build, "dos-tools")
        own = self.tools_drive
        boot, kit = os.path.join(work, "boot"), os.path.join(work, "kit")
        os.mkdir(boot)
        os.mkdir(kit)
        write(os.path.join(boot, "CONFIG.SYS"), self.config_sys(config))
        write(os.path.join(boot, "AUTOEXEC.BAT"),
              dos_text(["@ECHO OFF"] + steps.autoexec_marks() + ["CALL %s:\\_RUN.BAT" % own,
                        "%s:\\_OFF.COM 0 %s" % (own, control.tool_words("OFF"))]))
        shutil.copy(os.path.join(tools, "POWEROFF.COM"), os.path.join(kit, "_OFF.COM"))
        shutil.copy(os.path.join(tools, "HOSTWAIT.COM"), os.path.join(kit, "_WAIT.COM"))
        write_files(kit, errorlevel.files("_RC", b"%s:\\" % own.encode(), b"%1", self.errorlevel_variable,
                                          self.batch_hands_over))
        lines, changes = translate(commands, own, lambda index: "@%s:\\_WAIT.COM %s"
                                   % (own, control.tool_words("MEDIUM %d" % index)))
        write(os.path.join(kit, "_RUN.BAT"), dos_text(lines))
        return boot, kit, changes

    def _c_root(self, boot):
        """What goes first into C:'s root, as (name, path, attributes): the
        system files, then the boot files, hidden, system and read-only."""
        hidden = fat_disk.HIDDEN | fat_disk.SYSTEM | fat_disk.READ_ONLY
        # A shell that runs no hidden program (MS-DOS 4.00's) could not run
        # its own COMMAND.COM for a command's COMMAND /C: that one is only
        # read-only.
        shown = {"COMMAND.COM"} if not self.dos.runs_hidden else set()
        return [(name, path, fat_disk.READ_ONLY if name in shown else hidden) for name, path in self.system_files()] \
            + [(name, os.path.join(boot, name), hidden) for name in self.BOOT_FILES]

    def _folder_disks(self, work, folders, kit, mbr, boot_sector):
        """The disks after C:, each with its folder (D: also with the
        machine's batch files and tools in its root, or with those alone):
        the disks as _make_disks returns them and each as made."""
        own_names = set(os.listdir(kit))
        tools = [(name, os.path.join(kit, name), 0) for name in sorted(own_names)]
        disks, made = [], []
        for number, (letter, folder) in enumerate(sorted(folders.items()) or [(self.tools_drive, None)], 1):
            if letter.upper() != self.folder_drives[number - 1:number]:
                raise Unavailable("this machine's folder drive is %s:, not %s:" % (self.folder_drives, letter))
            if folder is not None and number == 1:
                clash = own_names & {n.upper() for n in os.listdir(folder)}
                if clash:
                    raise ValueError("D: may not hold the machine's own " + ", ".join(sorted(clash)))
            image = os.path.join(work, letter.upper() + ".IMG")
            fat_disk.make(image, mbr, boot_sector)
            made.append(fat_disk.fill(image, folder, tools if number == 1 else ()))
            if folder is not None:
                disks.append((image, folder, own_names if number == 1 else set()))
            else:
                disks.append((image, None, ()))
        return disks, made

    def _command_line(self, work, disks, floppies, unreadable):
        """QEMU's arguments for the disks and floppies, and the path of the
        socket that QEMU connects its QMP to."""
        # SeaBIOS copies the screen's text to the serial port (sercon);
        # the port is this process's pipe, the console log of the run.
        sercon = os.path.join(work, "sercon")
        write(sercon, b"\xf8\x03")
        qmp = os.path.join(work, "qmp")
        # "-d nochain" keeps QEMU from jumping straight from one translated
        # block into the next.  With those jumps QEMU 7.2 runs 4DOS 8.00's
        # start wrong (control lands in the middle of one of its
        # instructions: an invalid opcode on FreeDOS, a #GP under JEMM386, a
        # divide overflow on MS-DOS 4.00); without them, as when QEMU
        # translates one instruction at a time (-singlestep) and as in
        # Bochs, it runs.  A program that only computes takes about half as
        # long again.  QEMU's own seccomp filter (-sandbox) keeps it from
        # starting programs, raising its rights or changing its limits;
        # -nodefaults gives it no network device ("info network" lists
        # none).
        args = ["qemu-system-i386", "-machine", "pc,accel=tcg", "-cpu", "pentium", "-m", "16", "-rtc", "base=localtime",
                "-d", "nochain", "-nodefaults", "-vga", "std", "-display", "none", "-no-reboot",
                "-sandbox", "on,obsolete=deny,elevateprivileges=deny,spawn=deny,resourcecontrol=deny",
                "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-serial", "stdio",
                "-qmp", "unix:" + qmp,
                "-fw_cfg", "name=etc/sercon-port,file=" + sercon]
        for index, (image, _, _) in enumerate(disks):
            if unreadable and unreadable[0].upper() == chr(ord("C") + index):
                rule = os.path.join(work, "blkdebug.cfg")
                write(rule, b'[inject-error]\nevent = "read_aio"\nerrno = "5"\nsector = "%d"\n'
                            % sector_of(image, *unreadable[1:]))
                image = "blkdebug:%s:%s" % (rule, image)
            args += ["-drive", "file=%s,format=raw,if=ide,index=%d" % (image, index)]
        for letter, floppy in sorted(floppies.items()):
            args += ["-drive", floppy_drive(letter, floppy)]
        return args, qmp

    def _wait(self, life, args, qmp_path, control, changes, timeout):
        """Runs QEMU until it ends, restarts or the time is up, changing the
        floppies as the batch asks.  Returns the console's text, QEMU's
        exit status, whether the time ran out, why QEMU said it shut down
        (qmp.shutdown_reason), QEMU's own words on its standard error and
        whether it started (its QMP and control channel connected).  A
        command that QEMU refuses raises QmpError, which carries the console
        and QEMU's words so far."""
        began = time.monotonic()
        errors_path = os.path.join(life.work, "qemu.err")
        qmp = life.closes(Qmp(qmp_path))
        with open(errors_path, "wb") as errors_file:
            qemu = life.process(subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                                 stderr=errors_file))
        steps.mark("qemu-started")
        console, timed_out = b"", False
        try:
            # QEMU connects the control channel as it starts, as it does QMP.
            started = qmp.connect(qemu, timeout) and control.accept(Qmp.REPLY_SECONDS)
            steps.mark("qmp-connected")
            if started:
                console, timed_out = self._serve(qemu, qmp, control, changes, began, timeout)
            elif qemu.poll() is None:
                qemu.kill()
        except QmpError as refused:
            refused.words = qemu_words(errors_path)
            raise
        status = qemu.wait()
        shutdown = None
        if started and not timed_out:
            # What QEMU said before it ended: its channels close with it.
            qmp.take_all_events(Qmp.REPLY_SECONDS)
            control.take_all(Qmp.REPLY_SECONDS)
            shutdown = qmp.shutdown_reason()
        return console.decode("latin-1"), status, timed_out, shutdown, qemu_words(errors_path), started

    def _serve(self, qemu, qmp, control, changes, began, timeout):
        """Reads the console until QEMU ends or the time is up, changing
        the floppies as the batch asks on the control channel: the console
        and whether the time ran out.  The console is the run's log only:
        nothing in it steers the run."""
        console, timed_out = b"", False
        served = 0
        while True:
            left = timeout - (time.monotonic() - began)
            if left <= 0:
                timed_out = True
                qemu.kill()
                break
            watched = [qemu.stdout] + [channel for channel in (control, qmp) if not channel.ended]
            ready, _, _ = select.select(watched, [], [], min(left, 1.0))
            if qmp in ready:
                qmp.take_events()
            if control in ready:
                control.take()
                # A Medium line: the batch waits in _WAIT.COM for the change.
                while served < len(changes) and "MEDIUM %d" % served in control.heard:
                    try:
                        change_medium(qmp, changes[served])
                    except QmpError as refused:
                        refused.console = console.decode("latin-1")
                        raise
                    served += 1
            if qemu.stdout not in ready:
                continue
            chunk = os.read(qemu.stdout.fileno(), 65536)
            if not chunk:
                break
            console = (console + chunk)[-CONSOLE_KEPT:]
            steps.console(chunk)
        return console, timed_out


def shown(text):
    """The console's text for a line on a terminal: what DOS wrote there
    may hold control characters and escape sequences, which are shown as
    \\xNN."""
    return "".join(ch if " " <= ch <= "~" else "\\x%02x" % ord(ch) for ch in text)


def qemu_words(path):
    """What QEMU wrote on its standard error, less its notice about the
    fw_cfg file."""
    return "\n".join(line for line in read(path).decode(errors="replace").splitlines()
                     if QEMU_NOTICE not in line)


def change_medium(qmp, change):
    """Puts the disk of a Medium line into its floppy drive, or takes the
    disk out, and lets the batch go on.  -drive if=floppy names the
    drive's block device floppyN."""
    drive = "floppy%d" % (ord(change.letter) - ord("A"))
    if change.floppy.image is None:
        qmp.command("eject", device=drive, force=True)
    else:
        qmp.command("blockdev-change-medium", device=drive, filename=change.floppy.image, format="raw",
                    **{"read-only-mode": "read-only" if change.floppy.read_only else "read-write"})
    # _WAIT.COM then waits the 2 s that DOS gives a floppy drive without a
    # change line before it looks again.
    qmp.command("send-key", keys=[{"type": "qcode", "data": "ret"}])


def sector_of(image, name, offset):
    with fat_disk.Disk(image) as disk:
        return disk.sector_of(name, offset)


def floppy_drive(letter, floppy):
    drive = "if=floppy,index=%d" % (ord(letter.upper()) - ord("A"))
    if floppy.image is not None:
        drive += ",format=raw,file=" + floppy.image + (",readonly=on" if floppy.read_only else "")
    return drive


# How much of the console's end a run keeps: a program may write on for
# ever.
CONSOLE_KEPT = 1 << 20
# QEMU's line on its standard error about the fw_cfg file the machine gives
# SeaBIOS, which says nothing of the run.
QEMU_NOTICE = "externally provided fw_cfg item names should be prefixed with"
