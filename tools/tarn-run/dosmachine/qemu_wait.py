"""A QEMU machine's run while QEMU runs: QEMU started, its QMP and the
control channel connected, the console read and the floppies changed as
the batch asks, until QEMU ends or the time is up."""

import os
import select
import subprocess
import time

from . import steps
from .files import read
from .qemu_media import change_medium
from .qmp import Qmp, QmpError

# How much of the console's end a run keeps: a program may write on for
# ever.
CONSOLE_KEPT = 1 << 20
# QEMU's line on its standard error about the fw_cfg file the machine gives
# SeaBIOS, which says nothing of the run.
QEMU_NOTICE = "externally provided fw_cfg item names should be prefixed with"


def wait(life, args, qmp_path, control, changes, timeout, pass_fds=(), on_start=None, on_hold=None):
    """Runs QEMU until it ends, restarts or the time is up, changing the
    floppies as the batch asks.  pass_fds: QEMU's own descriptors;
    on_start(qmp, qemu) once QMP and the control channel are connected;
    on_hold(qmp) when HOLD.COM tells the host it waits (resume.py; else
    the machine goes on at once).  Returns the console's text, QEMU's
    exit status, whether the time ran out, why QEMU said it shut down
    (qmp.shutdown_reason), QEMU's own words on its standard error and
    whether it started (its QMP and control channel connected).  A
    command that QEMU refuses raises QmpError, which carries the console
    and QEMU's words so far."""
    began = time.monotonic()
    errors_path = os.path.join(life.work, "qemu.err")
    qmp = life.closes(Qmp(qmp_path))
    with open(errors_path, "wb") as errors_file:
        qemu = life.process(subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                             stderr=errors_file, pass_fds=pass_fds))
    steps.mark("qemu-started")
    console, timed_out = b"", False
    try:
        # QEMU connects the control channel as it starts, as it does QMP.
        started = qmp.connect(qemu, timeout) and control.accept(Qmp.REPLY_SECONDS)
        steps.mark("qmp-connected")
        if started:
            if on_start is not None:
                on_start(qmp, qemu)
            console, timed_out = serve(qemu, qmp, control, changes, began, timeout, on_hold)
        elif qemu.poll() is None:
            qemu.kill()
    except QmpError as refused:
        refused.words = qemu_words(errors_path)
        raise
    status = qemu.wait()
    shutdown = None
    if started and not timed_out:
        # What QEMU said before it ended: its channels close with it.
        qmp.take_all_events(Qmp.REPLY_SECONDS)
        control.take_all(Qmp.REPLY_SECONDS)
        shutdown = qmp.shutdown_reason()
    return console.decode("latin-1"), status, timed_out, shutdown, qemu_words(errors_path), started


def serve(qemu, qmp, control, changes, began, timeout, on_hold=None):
    """Reads the console until QEMU ends or the time is up, changing
    the floppies as the batch asks on the control channel: the console
    and whether the time ran out.  The console is the run's log only:
    nothing in it steers the run."""
    console, timed_out = b"", False
    served, held = 0, False
    while True:
        left = timeout - (time.monotonic() - began)
        if left <= 0:
            timed_out = True
            qemu.kill()
            break
        watched = [qemu.stdout] + [channel for channel in (control, qmp) if not channel.ended]
        ready, _, _ = select.select(watched, [], [], min(left, 1.0))
        if qmp in ready:
            qmp.take_events()
        if control in ready:
            control.take()
            # A Medium line: the batch waits in _WAIT.COM for the change.
            while served < len(changes) and "MEDIUM %d" % served in control.heard:
                try:
                    change_medium(qmp, changes[served])
                except QmpError as refused:
                    refused.console = console.decode("latin-1")
                    raise
                served += 1
            if "HOLD" in control.heard and not held:
                held = True
                try:
                    (on_hold or release_hold)(qmp)
                except QmpError as refused:
                    refused.console = console.decode("latin-1")
                    raise
        if qemu.stdout not in ready:
            continue
        chunk = os.read(qemu.stdout.fileno(), 65536)
        if not chunk:
            break
        console = (console + chunk)[-CONSOLE_KEPT:]
        steps.console(chunk)
    return console, timed_out


def release_hold(qmp):
    """Lets a machine booted with HOLD.COM in AUTOEXEC.BAT go on at once."""
    qmp.command("send-key", keys=[{"type": "qcode", "data": "ret"}])


def shown(text):
    """The console's text for a line on a terminal: what DOS wrote there
    may hold control characters and escape sequences, which are shown as
    \\xNN."""
    return "".join(ch if " " <= ch <= "~" else "\\x%02x" % ord(ch) for ch in text)


def qemu_words(path):
    """What QEMU wrote on its standard error, less its notice about the
    fw_cfg file."""
    return "\n".join(line for line in read(path).decode(errors="replace").splitlines()
                     if QEMU_NOTICE not in line)
