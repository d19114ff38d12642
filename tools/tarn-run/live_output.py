"""tarn-run's output as it happens: what the command writes into the output
file reaches standard output while DOS runs, converted as the end's
printout is, and at the end the output file's own account decides.

STREAM.COM, loaded by tarn-run's batch before the helper, passes on what
goes into the output file: on DOSBox, whose drive D: is tarn-run's folder
itself, by having DOSBox write out what it holds of the file every few
timer ticks, so that tarn-run reads it there as it grows; on the QEMU
machines, whose disks are images, by copying each write to the machine's
second serial port, which QEMU writes into a FIFO in tarn-run's folder
(machine.py --stream)."""

import os
import select
import subprocess
import sys
import time

from run_results import echo_lines, utf8
from trq_request import short_name, user_command

STREAM_TOOL = "STREAM.COM"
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
    if options["no-stream"] or options["screen"] or fields is None or fields["ShowData"]:
        return False
    if not machine.streams_output:
        return False
    name = fields["OutputFile"]
    if not name or len(name) > 100 or not set(name) <= PLAIN_NAME:
        return False
    if not machine.real_kernel:  # DOSBox: D: is tarn-run's folder itself
        return name[:3].upper() == b"D:\\" and b"\\" not in name[3:] and short_name(name[3:]) is not None
    return True


class LiveOutput:
    """Reads what STREAM.COM passes on and prints it, converted, as it
    comes; finish() then prints what the output file holds beyond it."""

    def __init__(self, options, fields, machine, work, drive):
        command = fields["CommandString"]
        self.written = echo_lines(fields["TargetDirectory"], command)
        self.echo = b"" if options["only-output"] else echo_lines(fields["TargetDirectory"], user_command(command))
        self.raw = options["raw"]
        self.data = b""            # what the stream brought, as the file holds it
        self.body_from = None      # where the body starts in data, once known
        self.converted_to = 0      # how far data is converted and printed
        self.printed = bytearray()
        self.stream_file = None
        self.fifo = None
        name = fields["OutputFile"].decode("cp437")
        if not machine.real_kernel:
            # The file itself, in tarn-run's folder, as DOSBox writes it
            # out: by its DOS name, in upper case.
            self.path = os.path.join(drive, os.fsdecode(short_name(fields["OutputFile"][3:])))
            self.batch_line = "D:\\STREAM /C %s\n" % name
        else:
            self.path = os.path.join(work, "stream")
            os.mkfifo(self.path, 0o600)
            # Open before QEMU opens it to write, which would wait for a
            # reader; a writer of tarn-run's own keeps it from reading as
            # ended before QEMU has opened it, and after.
            self.fifo = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
            self.fifo_writer = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            self.batch_line = "D:\\STREAM %s\n" % name

    def machine_arguments(self):
        return ["--stream", self.path] if self.fifo is not None else []

    def wait(self, child, batch, timeout, out):
        """As child.communicate(batch, timeout), printing what comes
        meanwhile to out; returns the child's standard error."""
        deadline = time.monotonic() + timeout
        child.stdin.write(batch)
        child.stdin.close()
        errors, stderr = [], child.stderr
        # The machine's standard error ends as it ends.
        while stderr is not None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise subprocess.TimeoutExpired(child.args, timeout)
            watched = [stderr] + ([self.fifo] if self.fifo is not None else [])
            ready, _, _ = select.select(watched, [], [], min(left, POLL_SECONDS))
            if stderr in ready:
                chunk = os.read(stderr.fileno(), 65536)
                if chunk:
                    errors.append(chunk)
                else:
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
        return b"".join(errors)

    def take(self, out):
        """Reads what the stream has brought since and prints it."""
        if self.fifo is not None:
            chunks = []
            while True:
                try:
                    chunk = os.read(self.fifo, 65536)
                except BlockingIOError:
                    break
                chunks.append(chunk)
            new = b"".join(chunks)
        else:
            if self.stream_file is None:
                try:
                    self.stream_file = open(self.path, "rb")
                except OSError:
                    return
            new = self.stream_file.read()
        if new:
            self.data += new
            self.show(out, final=False)

    def show(self, out, final):
        """Prints the body that data holds so far: the helper's echo lines
        once they are whole (as they are shown), then the rest, but a CR
        at its end only with what follows it (CR LF becomes LF)."""
        if self.body_from is None:
            if self.data.startswith(self.written):
                self.body_from = self.converted_to = len(self.written)
                self.emit(out, self.echo)
            elif self.written.startswith(self.data) and not final:
                return
            else:
                self.body_from = self.converted_to = 0
        end = len(self.data)
        if not self.raw and not final and self.data.endswith(b"\r"):
            end -= 1
        if end > self.converted_to:
            self.emit(out, self.data[self.converted_to:end])
            self.converted_to = end

    def emit(self, out, data):
        data = data if self.raw else utf8(data)
        out.write(data)
        self.printed += data

    def finish(self, shown, file_data, out):
        """At the end: shown is what tarn-run prints of the output file
        (None: nothing). Prints what of it the stream did not show; where
        the stream showed something else, says so instead."""
        if shown is None:
            shown = b""
        if not shown.startswith(self.printed):
            # A machine stopped at the time-out leaves a file without what
            # DOS had not yet stored of it: less than was shown.
            what = ("holds less than was shown as the command ran" if self.printed.startswith(shown) else
                    "is not what was shown as the command ran")
            sys.stderr.write("tarn-run: the output file %s; --no-stream prints the file's account alone\n" % what)
            return
        out.write(shown[len(self.printed):])
        if self.printed and file_data is not None and file_data != self.data:
            sys.stderr.write("tarn-run: the output file holds more than was shown as the command ran; the file's"
                             " rest followed\n")
