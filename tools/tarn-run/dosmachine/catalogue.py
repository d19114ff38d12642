"""The DOS machines by name: each one's capabilities, whether it can run
here, and the machine itself."""

import os
import shutil
from dataclasses import asdict

from . import capabilities
from .dosbox import DosBox
from .files import ROOT
from .qemu import Qemu
from .real_dos import QEMU_MACHINES, V86_DRIVERS, realdos_folder
from .run import Unavailable
from .sandbox import check as check_sandbox, problem

# What installs or makes what a machine lacks: the source tree's scripts,
# which an installed tarn-run has not beside it.
IN_TREE = os.path.isfile(os.path.join(ROOT, "scripts", "setup"))
REALDOS_FILES = "scripts/realdos-files" + ("" if IN_TREE else " (in TARNDOS's source tree)")


def catalogue(build):
    """Every machine, whether it can run here or not, in order."""
    return [DosBox(build)] + [Qemu(build, realdos_folder(), name, dos, v86) for name, dos, v86 in QEMU_MACHINES]


NAMES = [m.name for m in catalogue("")]
# What --list tells of each machine.
CAPABILITIES = capabilities.NAMES


def get(name, build, sandboxed=True):
    """The machine of that name, or Unavailable saying what is missing.
    sandboxed: it runs in the box of sandbox.py, and sandbox.NoSandbox says
    when that cannot be made here."""
    machine = next((m for m in catalogue(build) if m.name == name), None)
    if machine is None:
        raise ValueError("no machine " + name)
    machine = _present(machine, build)
    machine.sandboxed = sandboxed
    if sandboxed:
        check_sandbox()
    return machine


def _present(machine, build):
    """The machine, or Unavailable saying what it misses here."""
    if isinstance(machine, DosBox):
        # C: is a disk made for the run there too.
        for program, package in (("dosbox", "dosbox"), ("mkfs.fat", "dosfstools")):
            if not shutil.which(program, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"):
                raise Unavailable("%s is not installed (%s)"
                                  % (program, "scripts/setup installs it" if IN_TREE else "apt-get install " + package))
        return machine
    folder, dos = machine.dos_files, machine.dos
    for title, names in [(dos.title, [path for _, path in dos.system_files()] + [dos.boot_sector]),
                         ("memory manager", V86_DRIVERS if machine.v86 else [])]:
        missing = [n for n in names if not os.path.isfile(os.path.join(folder, n))]
        if missing:
            raise Unavailable("the %s files are not in %s (%s missing; %s makes them, or TARN_REALDOS names "
                              "another folder)" % (title, folder, ", ".join(missing), REALDOS_FILES))
    for program in ("qemu-system-i386", "mkfs.fat"):
        if not shutil.which(program, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"):
            raise Unavailable("%s is not installed (%s)" % (program, "scripts/setup realdos installs it" if IN_TREE
                                                             else "apt-get install qemu-system-x86 dosfstools"))
    if not os.path.isfile(os.path.join(build, "dos-tools", "MBR.BIN")):
        raise Unavailable("%s has no dos-tools/MBR.BIN (%s)" % (build, "scripts/build, or scripts/build realdos, makes it"
                                                              if IN_TREE else "it was installed from a build without nasm"))
    return machine


def listing(build):
    """Each machine's name and capabilities, for --list."""
    return {m.name: asdict(m.capabilities) for m in catalogue(build)}


def summary(build):
    """One line for a person: the machines that can run here, and the ones
    that cannot with why."""
    ready, skipped = [], {}
    for name in NAMES:
        try:
            get(name, build, sandboxed=False)
            ready.append(name)
        except Unavailable as why:
            skipped.setdefault(str(why), []).append(name)
    line = "DOS machines: ran " + (", ".join(ready) or "none")
    for why, names in skipped.items():
        line += "; skipped %s: %s" % (", ".join(names), why)
    if ready and problem() is not None:
        line += "; without a sandbox, which cannot be made here: " + problem()
    return line
