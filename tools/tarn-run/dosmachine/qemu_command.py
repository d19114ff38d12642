"""QEMU's command line for a QEMU machine's run: the pc machine as every
run has it, and the run's disks and floppies."""

import os

from .files import write
from .qemu_disks import sector_of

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
MACHINE_ARGUMENTS = ["qemu-system-i386", "-machine", "pc,accel=tcg", "-cpu", "pentium", "-m", "16",
                     "-rtc", "base=localtime", "-d", "nochain", "-nodefaults", "-vga", "std", "-display", "none",
                     "-no-reboot",
                     "-sandbox", "on,obsolete=deny,elevateprivileges=deny,spawn=deny,resourcecontrol=deny",
                     "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"]


def command_line(work, disks, floppies, unreadable):
    """QEMU's arguments for the disks and floppies, and the path of the
    socket that QEMU connects its QMP to."""
    # SeaBIOS copies the screen's text to the serial port (sercon);
    # the port is this process's pipe, the console log of the run.
    sercon = os.path.join(work, "sercon")
    write(sercon, b"\xf8\x03")
    qmp = os.path.join(work, "qmp")
    args = MACHINE_ARGUMENTS + ["-serial", "stdio", "-qmp", "unix:" + qmp,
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


def floppy_drive(letter, floppy):
    drive = "if=floppy,index=%d" % (ord(letter.upper()) - ord("A"))
    if floppy.image is not None:
        drive += ",format=raw,file=" + floppy.image + (",readonly=on" if floppy.read_only else "")
    return drive
