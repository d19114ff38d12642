"""The QEMU machines' hard disks, made for each run: C: with the DOS's
system files and the boot files in its root before the folder's tree,
D: with the machine's batch files and tools (and the folder of D:)."""

import os
import shutil

from . import c_disk, errorlevel, fat_disk, listed_tree, steps
from .files import read, write, write_files
from .run import Unavailable, dos_text, translate

# The machine's own files in C:'s root besides the system files: DOS
# reads them there at boot.  Hidden, system and read-only, DIR does not
# list them and DEL does not delete them.
BOOT_FILES = ["CONFIG.SYS", "AUTOEXEC.BAT"]


def make_disks(machine, work, c_dir, commands, folders, config, c_list, control, hold=False, before=None):
    """The run's hard disks, made in work: C: with the system and boot
    files and c_dir's tree (or what c_list names), then D: with the
    machine's batch files and tools and the folder of D:.  Returns the
    disks as (image, host folder or None, names in it that are the
    machine's), each disk as made (fat_check.Made) and the batch's
    Medium lines; from c_list, the list's answer goes into c_dir.
    hold: AUTOEXEC.BAT runs HOLD.COM first (resume.py); before(sizes) is
    called with the disks' sizes in bytes before any disk is made."""
    mbr = read(os.path.join(machine.build, "dos-tools", "MBR.BIN"))
    # Every disk gets the DOS's boot sector, as its FORMAT would write.
    boot_sector = read(os.path.join(machine.dos_files, machine.dos.boot_sector))
    boot, kit, changes = machine_files(machine, work, commands, config, control, hold)
    first = c_root(machine, boot)
    cylinders = None
    if before is not None:
        cylinders = c_disk.cylinders_of(c_dir, first, listed_tree.ListedTree(c_list) if c_list else None)
        before([cylinders * fat_disk.CYLINDER_BYTES]
               + [fat_disk.MIN_CYLINDERS * fat_disk.CYLINDER_BYTES] * max(1, len(folders)))
    c_image, c_made = c_disk.make(work, c_dir, first, machine.reserved_names(), mbr, boot_sector, c_list, cylinders)
    disks, made = folder_disks(machine, work, folders, kit, mbr, boot_sector)
    return [(c_image, c_dir, machine.reserved_names())] + disks, [c_made] + made, changes


def machine_files(machine, work, commands, config, control, hold=False):
    """The machine's own files, made in work: the boot files that go
    into C:'s root (boot), and the batch files and tools that go into
    D:'s (kit); returns both folders and the batch's Medium lines.
    The tools tell the host through control; hold: AUTOEXEC.BAT stops
    at HOLD.COM first (resume.py)."""
    tools = os.path.join(machine.build, "dos-tools")
    own = machine.tools_drive
    boot = boot_files(machine, work, config, control, hold)
    kit = os.path.join(work, "kit")
    os.mkdir(kit)
    shutil.copy(os.path.join(tools, "POWEROFF.COM"), os.path.join(kit, "_OFF.COM"))
    shutil.copy(os.path.join(tools, "HOSTWAIT.COM"), os.path.join(kit, "_WAIT.COM"))
    write_files(kit, errorlevel.files("_RC", b"%s:\\" % own.encode(), b"%1", machine.errorlevel_variable,
                                      machine.batch_hands_over))
    lines, changes = translate(commands, own, lambda index: "@%s:\\_WAIT.COM %s"
                               % (own, control.tool_words("MEDIUM %d" % index)))
    write(os.path.join(kit, "_RUN.BAT"), dos_text(lines))
    return boot, kit, changes


def boot_files(machine, work, config, control, hold=False):
    """CONFIG.SYS and AUTOEXEC.BAT, made in the folder work/boot, which it
    returns.  With hold, AUTOEXEC.BAT's first line after the marks runs
    HOLD.COM from D:, where the machine is saved and a later run starts
    from it: every AUTOEXEC.BAT is as long as every other, the port's and
    the mark's words of the same length, so that the saved shell reads
    the run's next line at the offset where it stopped."""
    own = machine.tools_drive
    boot = os.path.join(work, "boot")
    os.mkdir(boot)
    write(os.path.join(boot, "CONFIG.SYS"), machine.config_sys(config))
    held = ["%s:\\_HOLD.COM %s" % (own, control.tool_words("HOLD"))] if hold else []
    write(os.path.join(boot, "AUTOEXEC.BAT"),
          dos_text(["@ECHO OFF"] + steps.autoexec_marks() + held + ["CALL %s:\\_RUN.BAT" % own,
                    "%s:\\_OFF.COM 0 %s" % (own, control.tool_words("OFF"))]))
    return boot


def c_root(machine, boot):
    """What goes first into C:'s root, as (name, path, attributes): the
    system files, then the boot files, hidden, system and read-only."""
    hidden = fat_disk.HIDDEN | fat_disk.SYSTEM | fat_disk.READ_ONLY
    # A shell that runs no hidden program (MS-DOS 4.00's) could not run
    # its own COMMAND.COM for a command's COMMAND /C: that one is only
    # read-only.
    shown = {"COMMAND.COM"} if not machine.dos.runs_hidden else set()
    return [(name, path, fat_disk.READ_ONLY if name in shown else hidden) for name, path in machine.system_files()] \
        + [(name, os.path.join(boot, name), hidden) for name in BOOT_FILES]


def folder_disks(machine, work, folders, kit, mbr, boot_sector):
    """The disks after C:, each with its folder (D: also with the
    machine's batch files and tools in its root, or with those alone):
    the disks as make_disks returns them and each as made."""
    own_names = set(os.listdir(kit))
    tools = [(name, os.path.join(kit, name), 0) for name in sorted(own_names)]
    disks, made = [], []
    for number, (letter, folder) in enumerate(sorted(folders.items()) or [(machine.tools_drive, None)], 1):
        if letter.upper() != machine.folder_drives[number - 1:number]:
            raise Unavailable("this machine's folder drive is %s:, not %s:" % (machine.folder_drives, letter))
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


def sector_of(image, name, offset):
    """The sector of image that holds byte offset of the file name in its
    root."""
    with fat_disk.Disk(image) as disk:
        return disk.sector_of(name, offset)
