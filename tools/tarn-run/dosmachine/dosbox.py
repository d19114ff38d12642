"""The DOSBox machine: DOSBox 0.74 through scripts/dosbox-run."""

import os
import shutil
import subprocess
from dataclasses import replace

from . import c_disk, errorlevel, fat_disk, folder_room, sandbox, steps, tools_disk
from .capabilities import Capabilities, Capable
from .files import ROOT, read_end, write_files
from .lifetime import Lifetime, end
from .protocol import MACHINE, Result, timeout_argument
from .run import Unavailable, translate

DOSBOX_RUN = os.path.join(ROOT, "scripts", "dosbox-run")
# How much of DOSBox's log a result keeps: its end, as dosbox-run shows it
# (read from the last LOG_BYTES: DOS can make the log long).
LOG_LINES = 20
LOG_BYTES = 16 << 10


class DosBox(Capable):
    """DOSBox 0.74 through scripts/dosbox-run, with FINDDOT resident (the
    build's dos-tools): its FAT driver gives FindFirst a name without an
    extension with a dot at its end, which DOS does not."""
    name = "dosbox"
    sandboxed = True        # runs in the box of sandbox.py
    capabilities = Capabilities(
        title="DOSBox, its shell Z:\\COMMAND.COM",
        family="DOSBox",
        shell="Z:\\COMMAND.COM",
        path="Z:\\",
        cpu_mode="REAL",
        copies_folder=True,     # C: is a disk made from the folder (IMGMOUNT)
        folder_drives="DEFGHIJKLMNOPQRSTUVWX",
        tools_drive="Y",        # the machine's own files: a drive of their own
        toolchain_drives="EFGHIJKLMNOPQRSTUVWX",  # after the folder drives in use
        fails_sectors=False,
        changes_media=False,
        has_console=False,
        real_kernel=False,      # DOSBox emulates the DOS services
        batch_line=None,
        errorlevel_variable=False,
        shell_reloads=False,    # its shell needs no COMSPEC to go on
        last_drive="Z",         # its own drive, Z:
        writes_what_fits=True,
        type_stops_when_full=False,  # not shown: D: is a host folder there
        installs_packages=False,
        ver_set=True,
        batch_hands_over=True,
        blank_line_first=False,
        redirection_to_screen=True,
        drops_pipes=True,
        built_ins_take_input=True,
        # Its FAT driver writes no time into an entry: a file it makes has
        # the date and time words 0 ("1980-00-00 0:00"), one it rewrites
        # keeps its old time. It reads an entry's creation time alone
        # (fat_disk.Writer.record puts the host's time there too).
        writes_file_times=False,
        # Its DOS services refuse a path with a character above 127 but
        # BDh and F6h ("File not found", "Illegal Path."), on any drive:
        # DIR shows CAFÉ.TXT, but TYPE, COPY, DEL or a program cannot
        # open it.
        paths_beyond_ascii=False,
        keeps_read_only=False,  # its FAT driver lets a program write a read-only file (DEL leaves it)
        zero_write_truncates=False,  # on its FAT disk
        seeks_past_end=False)  # on its FAT disk

    def __init__(self, build):
        self.build = build

    # C: holds nothing of the machine's: its shell is on Z:, its batch
    # files on a drive of their own.
    def reserved_names(self):
        return set()

    def root_entries_free(self):
        return fat_disk.ROOT_ENTRIES

    def folder_capacity(self):
        return c_disk.folder_capacity(())

    def run(self, c_dir, commands, folders=None, floppies=None, timeout=300, unreadable=None, config=(),
            c_list=None, tools=()):
        """C: is a FAT16 hard disk made from c_dir (or from what c_list
        names, c_disk.py), as on the QEMU machines; the other drives are
        host folders; the toolchain folders' (the lists of tools,
        tools_disk.py) are folders of the cache, first on PATH, that the
        sandbox binds read-only, or without it copies for the run.
        DOSBox 0.74-3 mounts no disk image that it cannot open for
        writing (IMGMOUNT then leaves the drive out), and writes into a
        folder mounted with MOUNT -ro all the same (ECHO made the file)."""
        if unreadable or config:
            raise Unavailable("DOSBox can neither fail a sector nor take CONFIG.SYS lines")
        # coreutils' timeout, behind dosbox-run, takes 0 for no limit.
        args = [DOSBOX_RUN, "--timeout", timeout_argument(timeout)]
        for letter, floppy in sorted((floppies or {}).items()):
            if floppy.image is None or floppy.read_only:
                raise Unavailable("DOSBox has neither empty nor write-protected floppy drives")
            args += ["--image", "%s=%s" % (letter, floppy.image)]
        for letter, folder in sorted((folders or {}).items()):
            args += ["--mount", "%s=%s" % (letter, folder)]
        lines, _ = translate(commands, self.tools_drive)
        lines.insert(0, "@%s:\\_DOT" % self.tools_drive)
        # dosbox-run's own files go to a drive of their own, so C: gets
        # nothing of the machine's.  Whatever ends the run, dosbox-run and
        # the DOSBox it started are ended before those files go; its
        # temporary files go there too, so that they go with them even
        # when it is killed before it removes them.
        with Lifetime("tarn-dosbox-") as life:
            own = os.path.join(life.work, "own")
            os.mkdir(own)
            write_files(own, errorlevel.files("_RC", b"%s:\\" % self.tools_drive.encode(), b"%1"))
            shutil.copy(os.path.join(self.build, "dos-tools", "FINDDOT.COM"), os.path.join(own, "_DOT.COM"))
            # A disk without boot code: DOSBox reads its partition table,
            # and boots nothing from it.
            image, made = c_disk.make(life.work, c_dir, (), set(), b"", None, c_list)
            toolchains = tools_disk.drives(tools, self.toolchain_drives, set(folders or {}), life.work,
                                           shared=self.sandboxed)
            for drive in toolchains:
                args += ["--mount", "%s=%s" % (drive.letter, drive.disk.path)]
            lines[1:1] = tools_disk.path_line(toolchains, self.path)
            # The box holds dosbox-run as a whole: the script, its config
            # file and DOSBox see only the run's folders and images.
            boxed = sandbox.command(args + ["--disk", "C=" + image, "--work", "%s=%s" % (self.tools_drive, own)],
                                    [life.work] + list((folders or {}).values())
                                    + [f.image for f in (floppies or {}).values()],
                                    [DOSBOX_RUN] + [drive.disk.path for drive in toolchains
                                                    if isinstance(drive.disk, tools_disk.SharedFolder)],
                                    life.work, self.sandboxed)
            steps.mark("disks-made")
            # What dosbox-run says goes into a file: nothing waits on a
            # pipe while the folders are watched.
            said_path = os.path.join(life.work, "said")
            with open(said_path, "wb") as said_file:
                dosbox = life.process(subprocess.Popen(
                    boxed, stdin=subprocess.PIPE, stdout=said_file, stderr=subprocess.STDOUT,
                    env=dict(os.environ, TMPDIR=life.work)))
            try:
                dosbox.stdin.write("\n".join(lines).encode("latin-1"))
                dosbox.stdin.close()
            except BrokenPipeError:
                pass
            # Every drive that is a host folder, dosbox-run's own too.
            outgrown = watch(dosbox, folder_room.Watch(dict(
                folders or {}, **{self.tools_drive: own},
                **{drive.letter: drive.disk.path for drive in toolchains
                   if isinstance(drive.disk, tools_disk.FolderCopy)})))
            steps.mark("dosbox-ended")
            # dosbox-run writes the batch file just before it starts DOSBox.
            steps.file_time("dosbox-run-batch", os.path.join(own, "_RUN.BAT"))
            log_path = os.path.join(own, "_DOSBOX.LOG")
            # DOSBox's log, or where dosbox-run stopped before DOSBox
            # (usage, DOSBox missing) its own words.
            words = read_end(log_path if os.path.isfile(log_path) else said_path, LOG_BYTES)
            words = (words or b"").decode(errors="replace")
            full, damaged = c_disk.copy_out([(image, c_dir, set())], [made], c_dir if c_list is not None else None)
            written, left_out = tools_disk.dropped(toolchains)
            steps.mark("copied-out")
        words = "\n".join(words.splitlines()[-LOG_LINES:])
        result = self._ended(dosbox.returncode, outgrown, full, damaged, words, timeout)
        return replace(result, tools_written=written, tools_left_out=left_out)

    @staticmethod
    def _ended(status, outgrown, full, damaged, words, timeout):
        """How the run ended, from dosbox-run's status and what it left."""
        if outgrown:
            return Result(finished=False, stopped_full=True, full=full + outgrown, damaged=damaged, emulator=words,
                          message="DOSBox was stopped: %s took more than %d MB beyond what %s held"
                          % (" and ".join(letter + ":" for letter in outgrown), folder_room.ROOM >> 20,
                             "they" if len(outgrown) > 1 else "it"))
        if status == 0:
            return Result(finished=True, full=full, damaged=damaged, emulator=words)
        if status == 124:
            return Result(finished=False, timed_out=True, message="DOSBox did not finish within %s s" % timeout,
                          full=full, damaged=damaged, emulator=words)
        return Result(finished=False, failure=MACHINE, message="dosbox-run ended with status %d%s"
                      % (status, ":\n" + words if words else ""), emulator=words)


def watch(dosbox, folders):
    """Waits for dosbox-run to end, measuring the folders (a
    folder_room.Watch) meanwhile; ends it where one outgrows its room.
    Returns the letters of those that did."""
    while True:
        try:
            dosbox.wait(folder_room.WATCH_SECONDS)
            return []
        except subprocess.TimeoutExpired:
            pass
        outgrown = folders.outgrown()
        if outgrown:
            end(dosbox)
            return outgrown
