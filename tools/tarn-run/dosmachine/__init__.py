"""The DOS machines of tarn-run and the tests: one description of a DOS
run, two back ends.  This is the one place that knows the machines:
everything else asks it (machine.py --list beside tarn_run.py, or
catalogue() and get() from Python).

A run is a C: folder on the host whose tree goes in, other drives, a batch
of DOS commands and a time limit:

    machine = machines.get(name, build_dir)   # any name in NAMES
    result = machine.run(c_dir, commands, folders={"D": d_dir},
                         floppies={"A": Floppy(image)}, timeout=300,
                         unreadable=None, config=())

Afterwards c_dir and each folder hold what DOS left in them (Result.full
names the drives that DOS left full, Result.damaged the entries it left
damaged, which did not come back), and each floppy image is as DOS
left it.  A Result is a dataclass (run.py) that machine.py --result
writes as JSON and read_result reads back; machine.py's request and
its answer to C:'s list are dataclasses there too (protocol.py).  Each run's emulator and work
folder live in a Lifetime (lifetime.py): whatever raises, the emulator is
killed and waited for before its files go.  C: is a disk made for the run
from c_dir on every machine (c_disk.py); each also takes
c_list=LIST: C: then holds what the list names, read straight from its
folder (listed_tree.py, tarn-run's way), and c_dir gets C:'s disk and the
list's answer instead of C:'s files, the disk unchecked: the Result then
says nothing of C:, and disk_files.DiskFiles checks the disk as it reads
it in place.  The commands are DOS command lines, run
in order from one batch file, plus two kinds of line of our own:

    "@RC FILE"          writes the current ERRORLEVEL (0..255) in decimal
                        and CR LF into FILE (errorlevel.py)
    Medium("A", disk)   puts another disk (a Floppy) into a floppy drive of
                        the run, or takes the disk out (Floppy(None))

What a back end cannot stage (a Medium line, an unreadable sector, CONFIG.SYS
lines) raises Unavailable.  Each machine states what it can do in its
capabilities (one Capabilities, capabilities.py, whose fields read as the
machine's own attributes): its shell and PATH, its folder drives and the drive of its own files,
whether it can fail a sector or change a floppy, whether it has a console
(Result.console), whether its DOS kernel is real and whether its shell
loads its transient part again from COMSPEC after a program; and where the
DOSes differ, what this one does (its last drive, a write larger than the
disk's room, its shell's TYPE at a full disk, VER SET, packages with PKG,
a batch file its shell starts without CALL, a blank line before /C's
command, file times, names beyond ASCII, a read-only file).

The back ends:

    DosBox  DOSBox 0.74 through scripts/dosbox-run; its shell is
            Z:\\COMMAND.COM, its own files on Y:, C: the same FAT16
            hard disk as the QEMU machines' (IMGMOUNT), without system
            files; its other drives are host folders.
    Qemu    QEMU (TCG) booting a real DOS (FreeDOS, MS-DOS 4.00, the
            Enhanced DR-DOS kernel with FreeCOM, or SvarDOS: that kernel
            with SvarCOM), in real mode or with
            HIMEMX and JEMM386 loaded, so that every program runs in
            virtual-8086 mode, from a FAT16 hard disk made
            for the run (fat_disk.py); the shell is
            C:\\COMMAND.COM.  C:'s root holds the DOS's boot files,
            hidden, system and read-only (MS-DOS 4.00's COMMAND.COM only
            read-only: its shell runs no hidden program); one folder drive, D:, is the
            second hard disk (DOS before 5.0 sees no more), and holds the
            machine's own files in its root; each floppy is a 1.44 MB
            drive.  The run drives QEMU through its machine protocol
            (qmp.py), one connection per run, every reply checked: a
            floppy change that QEMU refuses ends the run with QEMU's
            error.

The DOS files come from the folder named by TARN_REALDOS, or when it is not
set from ${XDG_DATA_HOME:-~/.local/share}/tarn/realdos (scripts/realdos-files
fills it); machines.get raises Unavailable, saying what is missing, when a
back end cannot run here.  Every emulator runs in a box (sandbox.py: no
network, no host file but the run's own); machines.get raises NoSandbox
where that box cannot be made, and get(..., sandboxed=False) runs without
it.  Scripts run a batch from the command line:
tools/tarn-run/machine.py --help.
"""

from .capabilities import Capabilities
from .catalogue import CAPABILITIES, NAMES, catalogue, get, listing, summary
from .machine_command import RESTARTED
from .dosbox import DosBox
from .files import write_files
from .qemu import Qemu
from .real_dos import RealDos, realdos_folder
from .protocol import MACHINE, UNAVAILABLE, USAGE, Damaged, Ending, ListAnswer, MachineRequest, Result, read_result, \
    timeout_argument, write_result
from .run import Floppy, Medium, Unavailable
from .sandbox import NoSandbox
from .sandbox import problem as sandbox_problem
