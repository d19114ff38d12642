"""The floppy changes of a QEMU machine's batch, made on QMP."""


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
