"""The QEMU machines: QEMU (TCG) booting a real DOS from FAT16 hard disks
made for the run."""

import os
from dataclasses import replace

from . import c_disk, fat_disk, resume, sandbox, steps, tools_disk
from .capabilities import Capable
from .control import Control
from .files import read
from .lifetime import Lifetime
from .qemu_command import command_line
from .qemu_disks import BOOT_FILES, make_disks
from .qemu_wait import shown, wait
from .qmp import QmpError
from .real_dos import V86_DRIVERS
from .run import MACHINE, Result, dos_text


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
        A run without floppies, unreadable sectors, config lines or
        toolchain folders (disks its DOS did not boot with) starts
        from the machine's DOS saved after its boot (resume.py), unless
        TARN_COLD is set; where it cannot, it boots.
        QEMU runs only within the run: whatever ends it, QEMU is killed
        and waited for before the run's files go.  A command that QEMU
        refuses (a floppy it cannot open) ends the run, unfinished, with
        QEMU's error."""
        try:
            if resume.wanted(floppies, unreadable, config) and not tools:
                try:
                    with Lifetime("tarn-qemu-") as life:
                        return self._run(life, c_dir, commands, folders or {}, {}, timeout, None, (), c_list,
                                         stream, resumed=True)
                except resume.Unresumable:
                    # Nothing of the run has run: it boots instead.
                    steps.mark("resume-failed")
            with Lifetime("tarn-qemu-") as life:
                return self._run(life, c_dir, commands, folders or {}, floppies or {}, timeout, unreadable, config,
                                 c_list, stream, tools=tools)
        except QmpError as refused:
            return Result(finished=False, failure=MACHINE, message="%s stopped: %s" % (self.name, refused),
                          emulator=getattr(refused, "words", ""), console=getattr(refused, "console", ""))

    def reserved_names(self):
        """The names in C:'s root that are the machine's."""
        return {name for name, _ in self.system_files()} | set(BOOT_FILES)

    def root_entries_free(self):
        """How many files and folders the root of C: holds besides the
        machine's own."""
        return fat_disk.ROOT_ENTRIES - len(self.reserved_names())

    def folder_capacity(self):
        """How many bytes of files and folders (in the largest clusters)
        C: takes from a host folder besides the machine's own files."""
        return c_disk.folder_capacity([(name, path, 0) for name, path in self.system_files()])

    def _run(self, life, c_dir, commands, folders, floppies, timeout, unreadable=None, config=(), c_list=None,
             stream=None, resumed=False, tools=()):
        """resumed: the run starts from the machine saved at HOLD.COM
        (resume.py), or raises resume.Unresumable before anything of it
        has run."""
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
        saved = []

        def open_state(sizes):
            state_key = resume.key(self, sizes, stream)
            saved.extend([state_key, life.closes(resume.open_state(self, state_key, sizes, stream)), list(sizes)])

        disks, made, changes = make_disks(self, work, c_dir, commands, folders, config, c_list, control, resumed,
                                          open_state if resumed else None)
        for drive in toolchains:
            if isinstance(drive.disk, tools_disk.Logical):
                drive.disk.attach(disks[1][0])
        args, qmp = command_line(work, disks, floppies, unreadable)
        overlays = [drive for drive in toolchains if isinstance(drive.disk, tools_disk.Overlay)]
        for number, drive in enumerate(overlays, len(disks)):
            args += ["-drive", "file=%s,format=qcow2,if=ide,index=%d" % (drive.disk.path, number)]
        args += control.qemu_arguments()
        if stream is not None:
            args += ["-serial", "file:" + stream]  # after the console's: COM2
        pass_fds, on_start = (), None
        if resumed:
            state_key, state, sizes = saved
            if [os.path.getsize(image) for image, _, _ in disks] != sizes:
                raise resume.Unresumable("the disks are not of the sizes the state was made for")
            args += resume.clock_arguments() + ["-incoming", "fd:%d" % state.fileno()]
            pass_fds, on_start = (state.fileno(),), resume.release
        # QEMU sees its work folder (the disks, the QMP socket) and the
        # floppies of the run, those the batch changes to as well.
        writable, readable = sandbox.disks(list(floppies.values()) + [change.floppy for change in changes])
        readable += [drive.disk.image for drive in toolchains]
        args = sandbox.command(args, [work] + writable + ([stream] if stream else []), readable, work,
                               self.sandboxed)
        steps.mark("disks-made")
        try:
            console, status, timed_out, shutdown, errors, started = wait(life, args, qmp, control, changes, timeout,
                                                                         pass_fds, on_start)
        except resume.Unresumable:
            resume.forget(self, state_key)
            raise
        steps.mark("qemu-ended")
        if resumed and not started:
            resume.forget(self, state_key)
            raise resume.Unresumable("QEMU did not start from the state: " + errors.strip())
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
