"""The real DOSes that the QEMU machines boot, and where their files are."""

import os
from dataclasses import replace

from .capabilities import Capabilities


# What the real DOSes in QEMU have in common; each DOS gives what its
# kernel and shell do otherwise, the QEMU machine its title and cpu mode.
IN_QEMU = Capabilities(
    title="", family="",
    shell="C:\\COMMAND.COM",
    path="",                # none
    cpu_mode="REAL",
    copies_folder=True,
    folder_drives="D",      # DOS before 5.0 sees two hard disks at most
    tools_drive="D",        # the machine's own files: in D:'s root
    toolchain_drives="EF",  # the IDE disks after C: and D:
    fails_sectors=True,
    changes_media=True,
    has_console=True,       # the screen's text, through the serial port
    real_kernel=True,
    batch_line=None,
    errorlevel_variable=False,
    shell_reloads=False,
    last_drive="E",         # no LASTDRIVE line: the kernel's own
    writes_what_fits=True,
    type_stops_when_full=False,
    installs_packages=False,
    ver_set=False,          # no VER SET: programs see the DOS version it reports
    batch_hands_over=True,
    blank_line_first=False,
    built_ins_take_input=True,
    writes_file_times=True,
    paths_beyond_ascii=True,
    keeps_read_only=True,
    zero_write_truncates=True,
    seeks_past_end=True)


class RealDos:
    """A DOS that the QEMU machine boots from its files: the system files in
    the order they go first into C:'s root directory (a boot sector finds
    its DOS there) and the boot sector, each a path below the real-DOS
    folder (or a pair of the name in C:'s root and that path), the
    CONFIG.SYS lines of this DOS before the drivers, its shell's arguments
    on the SHELL line (%d the environment's size), and its kernel and shell
    in words; its capabilities in real mode are IN_QEMU's but where the
    keyword arguments say otherwise."""

    def __init__(self, title, system, boot_sector, config, words, runs_hidden=True,
                 shell_arguments="C:\\ /E:%d /P", config_echoes=True, **capabilities):
        self.title, self.system, self.boot_sector = title, system, boot_sector
        self.config, self.words = config, words
        self.shell_arguments = shell_arguments
        self.runs_hidden = runs_hidden  # its shell runs a program with the hidden attribute
        self.config_echoes = config_echoes  # its kernel shows CONFIG.SYS's ECHO lines
        self.capabilities = replace(IN_QEMU, family=title, title="%s in QEMU, shell %s" % (words, IN_QEMU.shell),
                                    **capabilities)

    def system_files(self):
        """The system files: (name in C:'s root, path below the real-DOS
        folder), in order."""
        return [(n, n) if isinstance(n, str) else n for n in self.system]

    def shell_line(self, environment_bytes=2048):
        """CONFIG.SYS's SHELL line, its environment of that many bytes:
        room for tarn-run's spare variable and --env's beside the shell's
        own (tarn-run's dos_environment.py)."""
        return "SHELL=C:\\COMMAND.COM " + self.shell_arguments % environment_bytes


# SWITCHES=/N: no F5/F8 wait at boot.  VERSION: programs see DOS 6.22.
FREEDOS = RealDos("FreeDOS", ["KERNEL.SYS", "COMMAND.COM"], "FAT16.BIN", ["SWITCHES=/N", "VERSION=6.22"],
                  "the FreeDOS kernel and FreeCOM", errorlevel_variable=True, installs_packages=True)
# MS-DOS 4.00 has neither line, nor ECHO there; its boot sector loads the
# first two files of the root directory, which must be IO.SYS and
# MSDOS.SYS.  Its shell loads its transient part again from COMSPEC, and
# stops when COMSPEC names another program.
MSDOS4 = RealDos("MS-DOS 4.00", ["MSDOS4/IO.SYS", "MSDOS4/MSDOS.SYS", "MSDOS4/COMMAND.COM"], "MSDOS4/BOOT.BIN",
                 [], "MS-DOS 4.00 and its COMMAND.COM", shell_reloads=True, batch_line=127, runs_hidden=False,
                 writes_what_fits=False, type_stops_when_full=True, config_echoes=False,
                 # It sees no third hard disk (a run that gave it one met
                 # "Not ready reading drive E" at E:): its toolchain drive
                 # is a logical drive on D:'s disk.
                 toolchain_drives="E", toolchain_on_d=True)
# The Enhanced DR-DOS kernel is one KERNEL.SYS that FreeDOS's boot sector
# loads; FreeCOM as its shell keeps the suites' texts those of FreeDOS.
# Its SWITCHES=/N only leaves F5/F8 unread: the kernel still polls the
# keyboard for two seconds after CONFIG.SYS's SWITCHES line unless /F is
# given too, and it reads no switch after /N, so /F comes first.
EDR_SWITCHES = "SWITCHES=/F /N"
EDRDOS = RealDos("Enhanced DR-DOS", ["EDRDOS/KERNEL.SYS", "COMMAND.COM"], "FAT16.BIN", [EDR_SWITCHES],
                 "the Enhanced DR-DOS kernel and FreeCOM", errorlevel_variable=True, writes_what_fits=False)
# SvarDOS: the same kernel with SvarCOM as COMMAND.COM, and the lines of
# SvarDOS's own CONFIG.SYS that its programs meet: its SHELL line, 26
# drives, of which the kernel still selects none past those there are
# (its COUNTRY.SYS line is left out: 001 and 437 are the kernel's
# defaults).  SvarCOM itself sets COMSPEC to the file it started from.
# SvarDOS's AUTOEXEC.BAT sets DOSDIR to its own folder, which C: lacks:
# with DOSDIR set, SvarCOM looks for a command it cannot find in
# %DOSDIR%\LINKS too, and says that this folder is not there.  Its
# resident part loads the transient part again from COMSPEC after each
# program.  SvarCOM ends every batch file in progress when one starts
# another without CALL, and has no %ERRORLEVEL%.  With /C it ends a line
# (ECHO is on) before it runs the command, as it does after each command
# it reads at its prompt.  Its DEL *.* reads its answer from the standard
# input it was given, whatever "<" names.  With STREAM.COM resident its
# TYPE writes the first character of a file and its transient part ends
# there, the rest of the batch file unrun: tarn-run prints SvarDOS's
# output at the end.
SVARDOS = RealDos("SvarDOS", ["EDRDOS/KERNEL.SYS", ("COMMAND.COM", "EDRDOS/SVARCOM.COM")], "FAT16.BIN",
                  [EDR_SWITCHES, "LASTDRIVE=Z", "HISTORY=ON,256"], "the Enhanced DR-DOS kernel and SvarCOM",
                  shell_reloads=True, errorlevel_variable=False, writes_what_fits=False, installs_packages=True,
                  shell_arguments="/E:%d /P",
                  batch_hands_over=False, blank_line_first=True, built_ins_take_input=False,
                  streams_output=False)
# The QEMU machines: each DOS in real mode and in virtual-8086 mode.
QEMU_MACHINES = [("freedos", FREEDOS, False), ("freedos-v86", FREEDOS, True),
                 ("msdos4", MSDOS4, False), ("msdos4-v86", MSDOS4, True),
                 ("edrdos", EDRDOS, False), ("edrdos-v86", EDRDOS, True),
                 ("svardos", SVARDOS, False), ("svardos-v86", SVARDOS, True)]
# HIMEMX and JEMM386 (FreeDOS's) put either DOS into virtual-8086 mode.
V86_DRIVERS = ["HIMEMX.EXE", "JEMM386.EXE"]


def realdos_folder():
    """The folder of the real DOS files: TARN_REALDOS, or the default one
    that scripts/realdos-files fills."""
    folder = os.environ.get("TARN_REALDOS")
    if folder:
        return folder
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(data, "tarn", "realdos")
