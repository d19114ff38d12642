"""What a DOS machine can do and how its DOS behaves: one record per
machine, which --list prints and the suites and tarn-run ask."""

from dataclasses import dataclass


@dataclass(frozen=True)
class Capabilities:
    title: str              # the machine in words
    family: str             # the DOS it runs
    shell: str              # its shell, COMSPEC
    path: str               # PATH as the machine starts
    cpu_mode: str           # what CPUMODE.COM reports there: REAL or V86
    copies_folder: bool     # C: is a disk made from the folder, copied back
    folder_drives: str      # the drive letters a host folder can have
    tools_drive: str        # the drive of the machine's own files
    toolchain_drives: str   # the drive letters a toolchain folder can have (tools_disk.py), in order
    fails_sectors: bool     # a run can fail the reads of a sector (unreadable=)
    changes_media: bool     # Medium lines, empty and write-protected floppies
    has_console: bool       # the screen's text comes back through a console
    real_kernel: bool       # a real DOS kernel, not DOS services an emulator provides
    batch_line: object      # the most of a batch line its shell reads, or None: no less than a request holds
    errorlevel_variable: bool  # its shell knows %ERRORLEVEL%
    shell_reloads: bool     # its shell loads its transient part again from COMSPEC
    last_drive: str         # the last drive letter it selects
    # AH=40h stores what fits of a write larger than the room left on the
    # disk; else it stores nothing of it.
    writes_what_fits: bool
    type_stops_when_full: bool  # its shell's TYPE ends when the output's disk is full
    installs_packages: bool  # its users install packages with PKG under %DOSDIR%
    ver_set: bool           # its shell's VER SET makes programs see another DOS version
    # A batch file that its shell starts without CALL ends, and the batch
    # that CALLed it goes on; else every batch in progress ends.
    batch_hands_over: bool
    blank_line_first: bool  # its shell's /C writes CR LF before it runs its command
    built_ins_take_input: bool  # its built-in commands read the file that "<" names (DEL *.*'s answer)
    writes_file_times: bool  # its FAT driver writes the time into an entry it makes or rewrites
    paths_beyond_ascii: bool  # its DOS services open a path with characters above 127
    keeps_read_only: bool   # its FAT driver refuses a write to a read-only file
    zero_write_truncates: bool  # AH=40h with CX=0 truncates the file at its position
    # AH=42h moves past a file's end, where a write leaves a gap of what
    # the disk held; else it stops at the end.
    seeks_past_end: bool
    # Its shell runs as it should with tarn-run's STREAM.COM resident, so
    # tarn-run shows the output as it is written (live_output.py).
    streams_output: bool = True
    # Its shell puts the console back after a batch line with a
    # redirection: what the rest of the batch writes goes to the screen.
    redirection_to_screen: bool = False
    # Its shell runs only the first command of a pipe, and drops the rest.
    drops_pipes: bool = False
    # Its toolchain drive is a logical drive on D:'s disk, not a disk of
    # its own: its DOS sees two hard disks at most (tools_disk.Logical).
    toolchain_on_d: bool = False


# Their names, in the order --list gives them.
NAMES = [name for name in Capabilities.__dataclass_fields__]


class Capable:
    """A machine whose capabilities (its attribute capabilities) read as
    its own attributes: machine.copies_folder."""

    def __getattr__(self, name):
        if name in NAMES:
            return getattr(self.capabilities, name)
        raise AttributeError("%s has no attribute %s" % (type(self).__name__, name))
