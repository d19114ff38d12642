"""A QEMU machine's run from a DOS that has booted already: each machine
boots once to a fixed point, AUTOEXEC.BAT's line that runs HOLD.COM (DOS
up, the shell started, nothing of a run read yet), and QEMU saves the
machine there into a file (its migration stream); later runs start QEMU
from that file with disks of their own and type the key that HOLD waits
for.

What the saved DOS holds of the disks it booted from, HOLD makes it
forget before the shell reads on (dos_tools/HOLD.S): the buffers, each
drive's parameter block, the clock. What it cannot forget must be the
same in the run: the BIOS's geometry of each hard disk and DOS's
partition table and BPB of it (the key holds each disk's size), the
files it booted from at the same places on C: (the system files and
CONFIG.SYS in front, AUTOEXEC.BAT of the same length, the shell reading
it on at the same offset), the devices (COM2 or not, the same number of
hard disks, no floppy drives).  The control channel's port and mark are
the run's own: the saved DOS knows the port and mark of the boot that
made the state only, and learns the run's from the batch lines on the
run's disks, which it reads only after the fixed point.

The states live in ${XDG_CACHE_HOME:-~/.cache}/tarn, one file each,
named by a key over everything that shapes the machine (the DOS's files
and HOLD.COM, QEMU's program, the command line's machine, CONFIG.SYS,
AUTOEXEC.BAT's shape, the disks' sizes, COM2), which the file's first
line holds in full: a file whose line differs is made again. A state is
made under a lock, into a temporary file renamed into place, so two runs
at once make it once and never read half of one.

TARN_COLD=1 in the environment boots every QEMU machine as before."""

import fcntl
import hashlib
import json
import os
import shutil
import time

from . import fat_disk, sandbox, steps
from .control import Control
from .files import read
from .lifetime import Lifetime
from .qemu_command import MACHINE_ARGUMENTS, command_line
from .qemu_disks import boot_files, c_root
from .qemu_wait import wait
from .qmp import Qmp, QmpError

COLD = "TARN_COLD"
# The state file's first line: this word, the format and the key.
HEADER = b"TARN-QEMU-STATE 1 "
# How long the boot to the fixed point and the save may take.
SAVE_SECONDS = 60
# How many states of one machine the cache keeps (disks of other sizes,
# other QEMUs): the newest.
KEPT = 6


def clock_arguments():
    """QEMU's fw_cfg file with the local time now, from which HOLD.COM sets
    the saved machine's clocks: its real-time clock goes on from the time
    it was saved."""
    return ["-fw_cfg", "name=opt/tarn/time,string=" + time.strftime("%Y%m%d%H%M%S")]


class Unresumable(Exception):
    """The run cannot start from a saved machine: it boots instead."""


def wanted(floppies, unreadable, config):
    """Whether a run may start from a saved machine: not with TARN_COLD,
    and not with floppy drives, a sector made unreadable or CONFIG.SYS
    lines of its own, which change the machine that boots."""
    return os.environ.get(COLD, "") in ("", "0") and not floppies and not unreadable and not config


def cache_folder():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "tarn")


def key(machine, sizes, stream):
    """The key of the state a run with disks of these sizes (bytes, C:
    first) needs, as hex."""
    digest = hashlib.sha256(HEADER)
    qemu = shutil.which(MACHINE_ARGUMENTS[0])
    if qemu is None:
        raise Unresumable("no " + MACHINE_ARGUMENTS[0])
    real = os.path.realpath(qemu)
    try:
        status = os.stat(real)
    except OSError as missing:
        raise Unresumable(str(missing))
    own = os.path.join(machine.build, "dos-tools")
    files = machine.system_files() + [("HOLD.COM", os.path.join(own, "HOLD.COM")),
                                      ("MBR.BIN", os.path.join(own, "MBR.BIN")),
                                      ("boot sector", os.path.join(machine.dos_files, machine.dos.boot_sector))]
    parts = [machine.name, real, status.st_size, status.st_mtime_ns, status.st_ino, MACHINE_ARGUMENTS,
             machine.config_sys().decode("latin-1"), bool(steps.PATH), stream is not None,
             list(sizes)]
    digest.update(json.dumps(parts).encode())
    try:
        for name, path in files:
            digest.update(name.encode() + b"\0" + hashlib.sha256(read(path)).digest())
    except OSError as missing:
        raise Unresumable(str(missing))
    return digest.hexdigest()


def state_path(machine, state_key):
    return os.path.join(cache_folder(), "qemu-%s-%s.state" % (machine.name, state_key[:32]))


def open_state(machine, state_key, sizes, stream):
    """The state for state_key, open and read up to its stream, made first
    (on disks of these sizes) when there is none or the one there has
    another key; Unresumable when it cannot be made.  The run's disks are
    not made yet, so that the boot that makes it and the run never hold
    their disks at once."""
    path = state_path(machine, state_key)
    try:
        state = _open(path, state_key)
        if state is not None:
            return state
        os.makedirs(cache_folder(), mode=0o700, exist_ok=True)
        with open(path[:-len(".state")] + ".lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            # Another run may have made it while this one waited.
            state = _open(path, state_key)
            if state is None:
                _make(machine, state_key, path, sizes, stream)
                _prune(machine)
                state = _open(path, state_key)
    except OSError as failed:
        raise Unresumable(str(failed))
    if state is None:
        raise Unresumable("the state made is not there")
    return state


def forget(machine, state_key):
    """Removes a state that QEMU could not start from."""
    try:
        os.unlink(state_path(machine, state_key))
    except FileNotFoundError:
        pass


def _open(path, state_key):
    try:
        state = open(path, "rb")
    except FileNotFoundError:
        return None
    line = HEADER + state_key.encode() + b"\n"
    if state.read(len(line)) != line:
        state.close()
        return None
    # QEMU reads on from the descriptor's offset, past what the buffer
    # took.
    os.lseek(state.fileno(), len(line), os.SEEK_SET)
    return state


def _make(machine, state_key, path, sizes, stream):
    """Boots the machine to HOLD on disks of the run's sizes (C: with the
    system and boot files alone, D: with HOLD.COM alone) and saves it into
    path."""
    steps.mark("state-boot")
    folder = os.path.dirname(path)
    part = path + ".%d.part" % os.getpid()
    try:
        with open(part, "wb") as out, Lifetime("tarn-qemu-save-") as life:
            out.write(HEADER + state_key.encode() + b"\n")
            out.flush()
            work = life.work
            control = life.closes(Control(os.path.join(work, "control")))
            boot = boot_files(machine, work, (), control, hold=True)
            mbr = read(os.path.join(machine.build, "dos-tools", "MBR.BIN"))
            boot_sector = read(os.path.join(machine.dos_files, machine.dos.boot_sector))
            disks = []
            for index, size in enumerate(sizes):
                image = os.path.join(work, "%s.IMG" % chr(ord("C") + index))
                fat_disk.make(image, mbr, boot_sector, size // fat_disk.CYLINDER_BYTES)
                if os.path.getsize(image) != size:
                    raise Unresumable("a disk of %d bytes cannot be made again" % size)
                first = c_root(machine, boot) if index == 0 else \
                    [("_HOLD.COM", os.path.join(machine.build, "dos-tools", "HOLD.COM"), 0)] if index == 1 else []
                fat_disk.fill(image, None, first)
                disks.append((image, None, ()))
            args, qmp = command_line(work, disks, {}, None)
            args += control.qemu_arguments() + (["-serial", "null"] if stream is not None else []) \
                + clock_arguments()
            args = sandbox.command(args, [work], [], work, machine.sandboxed)
            saved = []

            def save(qmp):
                # The whole of the machine at once: the stream goes into a
                # file, not over a network.
                qmp.command("migrate-set-parameters", **{"max-bandwidth": 1 << 40})
                qmp.pass_fd("state", out.fileno())
                qmp.command("migrate", uri="fd:state")
                began = time.monotonic()
                while time.monotonic() - began < SAVE_SECONDS:
                    status = (qmp.command("query-migrate") or {}).get("status")
                    if status in ("completed", "failed", "cancelled"):
                        saved.append(status)
                        break
                    time.sleep(0.005)
                qmp.command("quit")

            wait(life, args, qmp, control, [], SAVE_SECONDS, on_hold=save)
            if saved != ["completed"]:
                raise Unresumable("the machine was not saved (%s)" % (saved or ["no HOLD"])[0])
            out.flush()
            os.fsync(out.fileno())
        os.replace(part, path)
        steps.mark("state-saved")
    except (OSError, QmpError) as failed:
        raise Unresumable(str(failed))
    finally:
        if os.path.exists(part):
            os.unlink(part)
    try:
        directory = os.open(folder, os.O_RDONLY)
        os.fsync(directory)
        os.close(directory)
    except OSError:
        pass


def _prune(machine):
    """Keeps the newest KEPT states of the machine, and removes the
    temporary files of saves that were killed half-way (an hour old)."""
    folder = cache_folder()
    prefix = "qemu-%s-" % machine.name
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        try:
            if name.startswith(prefix) and name.endswith(".part") and time.time() - os.stat(path).st_mtime > 3600:
                os.unlink(path)
        except FileNotFoundError:
            pass
    names = [n for n in os.listdir(folder) if n.startswith(prefix) and n.endswith(".state")
             and len(n) == len(prefix) + 32 + len(".state")]
    times = {}
    for name in names:
        try:
            times[name] = os.stat(os.path.join(folder, name)).st_mtime
        except FileNotFoundError:
            pass
    for name in sorted(times, key=times.get, reverse=True)[KEPT:]:
        try:
            os.unlink(os.path.join(folder, name))
        except FileNotFoundError:
            pass


def release(qmp, qemu):
    """Once QEMU has loaded the state and runs the machine, types the key
    that HOLD waits for; Unresumable when QEMU ends or never runs it."""
    began = time.monotonic()
    while time.monotonic() - began < Qmp.REPLY_SECONDS:
        if qemu.poll() is not None:
            raise Unresumable("QEMU ended while it loaded the state")
        if (qmp.command("query-status") or {}).get("status") == "running":
            steps.mark("resumed")
            qmp.command("send-key", keys=[{"type": "qcode", "data": "ret"}])
            return
        time.sleep(0.002)
    raise Unresumable("QEMU did not run the saved machine")
