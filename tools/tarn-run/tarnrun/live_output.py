"""tarn-run's output as it happens: what the command writes into the output
file reaches standard output while DOS runs, converted as the end's
printout is, and at the end the output file's own account decides.

STREAM.COM, loaded by tarn-run's batch before the helper, passes on what
goes into the output file: on DOSBox, whose drive D: is tarn-run's folder
itself, by having DOSBox write out what it holds of the file every few
timer ticks, so that tarn-run reads it there as it grows; on the QEMU
machines, whose disks are images, by copying each write to the machine's
second serial port, which QEMU writes into a FIFO in tarn-run's folder
(machine.py --stream).

Nothing of it is held whole in memory: what the stream brings is printed
a block at a time and spooled into tarn-run's folder, and the end compares
the output file with the spool block by block. The stream ends at the
output file's limit (output_file.LIMIT): past it, the run is stopped."""

import os
import select
import subprocess
import sys
import time

from . import output_file
from .output_file import OutputFile
from .helper_output import utf8, utf8_blocks
from .helper_screen import echo_lines
from .trq_request import short_name, user_command
from .d_drive import STREAM_TOOL, dos_path, program
# Bytes of an output file's name that a batch line carries as they are.
PLAIN_NAME = set(range(0x21, 0x7f)) - set(b'%<>|"')
# How often the machine's standard error and the stream are looked at.
POLL_SECONDS = 0.1


def can_stream(options, fields, machine):
    """Whether this run's output can be shown as it happens: not with
    --no-stream, nor where the screen or the listing comes before the
    output (--screen, a request that shows its data), and only for an
    output file that the batch line can name (on DOSBox, in tarn-run's
    folder, drive D:)."""
    if options.no_stream or options.screen or fields is None or fields["ShowData"]:
        return False
    if not machine.streams_output:
        return False
    name = fields["OutputFile"]
    if not name or len(name) > 100 or not set(name) <= PLAIN_NAME:
        return False
    if not machine.real_kernel:  # DOSBox: D: is tarn-run's folder itself
        root = dos_path("").encode()
        inside = name[len(root):]
        return name[:len(root)].upper() == root and b"\\" not in inside and short_name(inside) is not None
    return True


class OutputLimitPassed(Exception):
    """The stream brought more than the output file's limit."""


class LiveOutput:
    """Reads what STREAM.COM passes on and prints it, converted, as it
    comes; finish() then prints what the output file holds beyond it."""

    def __init__(self, options, fields, machine, work, drive):
        command = fields["CommandString"]
        self.written = echo_lines(fields["TargetDirectory"], command)
        self.echo = b"" if options.only_output else echo_lines(fields["TargetDirectory"], user_command(command))
        self.raw = options.raw
        # What the stream brought, as the file holds it, goes into the
        # spool: total bytes so far. Until the helper's echo lines are
        # whole (or are seen not to come), they wait in head; a CR at the
        # end of what came waits in held for what follows it (CR LF
        # becomes LF).
        self.spool = open(os.path.join(work, "spooled"), "w+b")
        self.total = 0
        self.head = b""
        self.held = b""
        self.body_from = None      # where the body starts, once known
        self.converted_to = 0      # how far the stream is converted and printed
        self.printed = False
        self.stream_file = None
        self.fifo = None
        name = fields["OutputFile"].decode("cp437")
        if not machine.real_kernel:
            # The file itself, in tarn-run's folder, as DOSBox writes it
            # out: by its DOS name, in upper case.
            self.path = os.path.join(drive, os.fsdecode(short_name(fields["OutputFile"][len(dos_path("")):])))
            self.batch_line = "%s /C %s\n" % (program(STREAM_TOOL), name)
        else:
            self.path = os.path.join(work, "stream")
            os.mkfifo(self.path, 0o600)
            # Open before QEMU opens it to write, which would wait for a
            # reader; a writer of tarn-run's own keeps it from reading as
            # ended before QEMU has opened it, and after.
            self.fifo = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
            self.fifo_writer = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            self.batch_line = "%s %s\n" % (program(STREAM_TOOL), name)

    def fifo_path(self):
        """The FIFO the machine writes the stream into (machine.py
        --stream), None where it writes the output file itself."""
        return self.path if self.fifo is not None else None

    def wait(self, child, batch, timeout, out):
        """As child.communicate(batch, timeout), printing what comes
        meanwhile to out; OutputLimitPassed where the stream passes the
        output file's limit."""
        deadline = time.monotonic() + timeout
        child.stdin.write(batch)
        child.stdin.close()
        stderr = child.stderr
        # The machine's standard error ends as it ends; it says nothing
        # that tarn-run reads (the machine's result does).
        while stderr is not None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise subprocess.TimeoutExpired(child.args, timeout)
            watched = [stderr] + ([self.fifo] if self.fifo is not None else [])
            ready, _, _ = select.select(watched, [], [], min(left, POLL_SECONDS))
            if stderr in ready and not os.read(stderr.fileno(), output_file.BLOCK):
                stderr.close()
                stderr = None
            self.take(out)
        child.wait(max(deadline - time.monotonic(), 0))
        self.take(out)
        if self.stream_file is not None:
            self.stream_file.close()
        if self.fifo is not None:
            os.close(self.fifo)
            os.close(self.fifo_writer)
            self.fifo = None

    def take(self, out):
        """Reads what the stream has brought since, a block at a time, and
        prints it."""
        while True:
            if self.fifo is not None:
                try:
                    new = os.read(self.fifo, output_file.BLOCK)
                except BlockingIOError:
                    return
            else:
                if self.stream_file is None:
                    try:
                        self.stream_file = open(self.path, "rb")
                    except OSError:
                        return
                new = self.stream_file.read(output_file.BLOCK)
            if not new:
                return
            room = output_file.LIMIT - self.total
            self.spool.write(new[:room])
            self.spool.flush()
            self.total += len(new[:room])
            self.show(out, new[:room])
            if len(new) > room:
                # Nothing follows a CR held back: it goes out as the
                # end's printout would print it.
                if self.held:
                    self.emit(out, self.held)
                    self.converted_to += len(self.held)
                    self.held = b""
                raise OutputLimitPassed()

    def show(self, out, new):
        """Prints what came: the helper's echo lines once they are whole
        (as they are shown), then the rest, but a CR at its end only with
        what follows it."""
        if self.body_from is None:
            self.head += new
            if self.head.startswith(self.written):
                self.body_from = self.converted_to = len(self.written)
                self.emit(out, self.echo)
                new = self.head[len(self.written):]
            elif self.written.startswith(self.head):
                return
            else:
                self.body_from = self.converted_to = 0
                new = self.head
            self.head = b""
        new = self.held + new
        self.held = new[-1:] if not self.raw and new.endswith(b"\r") else b""
        new = new[:len(new) - len(self.held)]
        if new:
            self.emit(out, new)
            self.converted_to += len(new)

    def emit(self, out, data):
        out.write(data if self.raw else utf8(data))
        self.printed = self.printed or bool(data)

    def finish(self, output, only_body, out):
        """At the end: output is the helper_output.Output that tarn-run
        prints (None: nothing). Prints what of it the stream did not show;
        where the stream showed something else, says so instead."""
        spooled = OutputFile(self.spool, self.total)
        file = output.file if output is not None else None
        length = file.length if file is not None else 0
        if not self.printed:
            matches = True
        else:
            matches = (output is not None and length >= self.converted_to
                       and output.written_by_helper == (self.body_from > 0)
                       and output_file.same(file, spooled, 0, self.converted_to))
        if not matches:
            # A machine stopped at the time-out leaves a file without what
            # DOS had not yet stored of it: less than was shown.
            shorter = length < self.converted_to and (file is None or output_file.same(file, spooled, 0, length))
            what = ("holds less than was shown as the command ran" if shorter else
                    "is not what was shown as the command ran")
            sys.stderr.write("tarn-run: the output file %s; --no-stream prints the file's account alone\n" % what)
            return
        if output is None:
            return
        rest = output.printout(only_body, self.converted_to if self.printed else None)
        for block in (rest if self.raw else utf8_blocks(rest)):
            out.write(block)
        if self.printed and (length != self.total or not output_file.same(file, spooled, self.converted_to,
                                                                             self.total)):
            sys.stderr.write("tarn-run: the output file holds more than was shown as the command ran; the file's"
                             " rest followed\n")
