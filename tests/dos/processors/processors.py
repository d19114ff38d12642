"""The command processors that people name in the host's settings, and what
each is known to do on each DOS: what run_processors.py expects of each
row.  The manual's compatibility table is not made from these words but
from what the runs gave (compatibility.py); the reasons here are the ones
it shows, so they are written for users.

A processor's file comes from the real-DOS folder (scripts/realdos-files),
except DOSBox's shell, which is part of DOSBox.  Where a processor cannot
run on a DOS even when a shell starts it, `cannot_run` says why, by the
machine's family, or family and processor mode; `known` names the rows
that fail through the helper for a reason of the processor's own, with
that reason, by the row's title, or title and family (and mode)."""


def most_particular(table, key, machine):
    """table's entry for key with the machine's family and processor mode,
    else with its family, else for key alone (or None)."""
    for whole in [key + (machine.family, machine.cpu_mode), key + (machine.family,), key]:
        whole = whole[0] if len(whole) == 1 else whole
        if whole in table:
            return table[whole]
    return None


class Processor:
    def __init__(self, title, head, file=None, name=None, own_shell=None, cannot_run=None, known=None):
        # head: the two lines over its column in the manual's table.
        self.title, self.head = title, head
        # file: below the real-DOS folder; name: its name in C:\PROCS.
        self.file, self.name = file, name
        # own_shell: the family whose machines have it as their shell, and
        # nowhere else; it is then started as the machine's shell.
        self.own_shell = own_shell
        self.cannot_run = cannot_run or {}
        self.known = known or {}

    def why_not(self, machine):
        """Why the processor cannot run on the machine at all, or None."""
        if self.own_shell and machine.family != self.own_shell:
            return "it is part of %s" % self.own_shell
        return most_particular(self.cannot_run, (), machine)

    def fault(self, row, machine):
        """Why the row is known to fail with the processor on the machine,
        or None."""
        return most_particular(self.known, (row,), machine)


# 4DOS under SvarDOS's own shell: SvarCOM 2025.1, started as the first
# shell, keeps its resident part at the top of memory (PSP 9F45h on the
# svardos machine), above every program that it starts (PSP 0DB0h).  4DOS
# started by it runs its command, then ends with "4DOS server error --
# Attempt to exit from root shell" and "Fatal error -- reboot the system or
# restart the session", and the PC stops.  Started by FreeCOM or by a
# SvarCOM that is not the first shell, on the same machine, it runs.
# Bochs 2.7 booting the same disks does the same: the PC stops after 4DOS
# under the first SvarCOM, and goes on when FreeCOM starts 4DOS.
FOURDOS_UNDER_SVARCOM = ("started by SvarDOS's own shell, it ends with \"4DOS server error -- Attempt to exit "
                         "from root shell\" and the PC stops (started by FreeCOM there, it runs)")

PROCESSORS = [
    Processor("FreeCOM 0.84-pre2", ("FreeCOM", "0.84-pre2"), "COMMAND.COM", "FREECOM.COM"),
    Processor("MS-DOS 4.00 COMMAND.COM", ("MS-DOS", "4.00"), "MSDOS4/COMMAND.COM", "MSCMD4.COM",
              cannot_run={"DOSBox": "it stops at once: Incorrect DOS version",
                          "FreeDOS": "it stops at once: Incorrect DOS version",
                          "Enhanced DR-DOS": "it stops at once: Incorrect DOS version",
                          "SvarDOS": "it stops at once: Incorrect DOS version"}),
    Processor("DOSBox 0.74 shell", ("DOSBox", "0.74"), own_shell="DOSBox",
              known={"a batch line that calls another batch file":
                     "with /C, DOSBox's shell ends when a batch file that it CALLs ends, "
                     "also when a shell starts it"}),
    Processor("4DOS 8.00", ("4DOS", "8.00"), "4DOS.COM", "4DOS.COM", cannot_run={"SvarDOS": FOURDOS_UNDER_SVARCOM}),
    # SvarCOM's resident part takes its PSP from int 21h AH=26h, a copy of the
    # transient part's handle table that holds no reference on the open files,
    # and starts programs from there after the transient part has ended and
    # DOS has dropped the references that it held.  Started in the helper's
    # place, nothing else held the output file, and every program lost its
    # output; so the helper starts a .COM that UPX packed, as SvarCOM's file
    # is, the plain way, and its own handles keep the file open.
    # SvarCOM 2023.1: after a program the rest of its batch file does not
    # run, also when a shell starts it.
    Processor("SvarCOM 2023.1", ("SvarCOM", "2023.1"), "SVARCOM.COM", "SVAR23.COM",
              known={"an external program between built-ins":
                     "the lines of its batch file after a program do not run, also when a shell starts it"}),
    Processor("SvarCOM 2025.1", ("SvarCOM", "2025.1"), "EDRDOS/SVARCOM.COM", "SVAR25.COM",
              cannot_run={"Enhanced DR-DOS": "as it ends, the kernel fails to read C:'s FAT and asks "
                          "Abort, Ignore, Retry, Fail (FreeCOM started it)"}),
]
