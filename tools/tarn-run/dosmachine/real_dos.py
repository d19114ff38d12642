"""The real DOSes that the QEMU machines boot, and where their files are."""

import os


class RealDos:
    """A DOS that the QEMU machine boots from its files: the system files in
    the order they go first into C:'s root directory (a boot sector finds
    its DOS there) and the boot sector, each a path below the real-DOS
    folder (or a pair of the name in C:'s root and that path), the
    CONFIG.SYS lines of this DOS before the drivers, its shell's arguments
    on the SHELL line (%d the environment's size), and its kernel and shell
    in words."""

    def __init__(self, title, system, boot_sector, config, words, shell_reloads=False, batch_line=None,
                 errorlevel_variable=False, runs_hidden=True, writes_what_fits=True, type_stops_when_full=False,
                 installs_packages=False, shell_arguments="C:\\ /E:%d /P",
                 batch_hands_over=True, blank_line_first=False, built_ins_take_input=True):
        self.title, self.system, self.boot_sector = title, system, boot_sector
        self.config, self.words, self.shell_reloads = config, words, shell_reloads
        self.shell_arguments = shell_arguments
        self.batch_line = batch_line  # the most of a batch line its shell reads, or None: no less than 256
        self.errorlevel_variable = errorlevel_variable  # its shell knows %ERRORLEVEL%
        self.runs_hidden = runs_hidden  # its shell runs a program with the hidden attribute
        # A batch file that its shell starts without CALL ends, and the batch
        # that CALLed it goes on; else every batch in progress ends.
        self.batch_hands_over = batch_hands_over
        # Its shell's /C writes CR LF before it runs its command.
        self.blank_line_first = blank_line_first
        # Its built-in commands read the file that "<" names (DEL *.*'s answer).
        self.built_ins_take_input = built_ins_take_input
        self.last_drive = "E"  # the last drive letter it selects (no LASTDRIVE line, or the kernel's own)
        # AH=40h stores what fits of a write larger than the room left on
        # the disk; else it stores nothing of it.
        self.writes_what_fits = writes_what_fits
        self.type_stops_when_full = type_stops_when_full  # its shell's TYPE ends when the output's disk is full
        self.installs_packages = installs_packages  # its users install packages with PKG under %DOSDIR%
        self.ver_set = False  # no VER SET: programs see the DOS version it reports

    def system_files(self):
        """The system files: (name in C:'s root, path below the real-DOS
        folder), in order."""
        return [(n, n) if isinstance(n, str) else n for n in self.system]

    def shell_line(self, environment_bytes=1024):
        """CONFIG.SYS's SHELL line, its environment of that many bytes."""
        return "SHELL=C:\\COMMAND.COM " + self.shell_arguments % environment_bytes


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
# input it was given, whatever "<" names.
SVARDOS = RealDos("SvarDOS", ["EDRDOS/KERNEL.SYS", ("COMMAND.COM", "EDRDOS/SVARCOM.COM")], "FAT16.BIN",
                  [EDR_SWITCHES, "LASTDRIVE=Z", "HISTORY=ON,256"], "the Enhanced DR-DOS kernel and SvarCOM",
                  shell_reloads=True, errorlevel_variable=False, writes_what_fits=False, installs_packages=True,
                  shell_arguments="/E:%d /P",
                  batch_hands_over=False, blank_line_first=True, built_ins_take_input=False)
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
