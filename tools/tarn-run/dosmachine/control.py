"""The QEMU machines' own tools' channel to the host: how the batch asks
for a floppy change and says that it reached its end.

Nothing that a DOS program writes on a serial port or the screen is read
as a request.  The tools write to a port of the run's own (QEMU's
isa-debugcon, at an I/O port drawn for the run, which no BIOS table lists
and no DOS device names) that QEMU passes into a socket of this side,
and each request carries a mark drawn for the run; what arrives there
otherwise is passed over.  The port and the mark stand in the machine's
batch lines only (host.inc in dos_tools says how a tool sends)."""

import re
import secrets
import select
import socket
import time

# I/O ports that nothing of QEMU's pc machine uses, once SeaBIOS has placed
# the PCI devices' ports (HMP's "info mtree -f" after the boot: the
# PIIX4's SMBus takes 700h-73Fh).
FREE_PORTS = range(0x800, 0xc00)
# How much of what came and held no request is kept, for a request whose
# start has come and its end not yet: more than the longest request.
KEPT = 256


class Control:
    """The run's control channel: this side listens on path before QEMU
    starts (as for QMP), and QEMU connects its isa-debugcon to it."""

    def __init__(self, path):
        self.path = path
        self.port = FREE_PORTS[secrets.randbelow(len(FREE_PORTS))]
        self.mark = secrets.token_hex(8).upper()
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(path)
        self.listener.listen(1)
        # heard: the requests so far, each once (a set of at most 100,001).
        self.connection, self.received, self.heard, self.ended = None, b"", set(), False
        self.request = re.compile(rb"<<HOST (MEDIUM [0-9]{1,5}|OFF|HOLD) " + self.mark.encode() + rb">>")

    def qemu_arguments(self):
        return ["-chardev", "socket,id=control,path=" + self.path,
                "-device", "isa-debugcon,iobase=0x%x,chardev=control" % self.port]

    def tool_words(self, text):
        """What a tool's command line says after the tool to send text."""
        return "%d %s %s" % (self.port, text, self.mark)

    def accept(self, seconds):
        """Takes QEMU's connection, which it makes as it starts; False when
        it did not come within seconds."""
        ready, _, _ = select.select([self.listener], [], [], seconds)
        if not ready:
            return False
        self.connection, _ = self.listener.accept()
        self.connection.setblocking(False)
        self.listener.close()
        return True

    def fileno(self):
        return self.connection.fileno()

    def take(self):
        """Reads what has come, and notes each request in it."""
        while not self.ended:
            try:
                data = self.connection.recv(65536)
            except BlockingIOError:
                return
            except OSError:
                data = b""
            if not data:
                self.ended = True
                return
            self.received += data
            end = 0
            for request in self.request.finditer(self.received):
                self.heard.add(request.group(1).decode("ascii"))
                end = request.end()
            self.received = self.received[end:][-KEPT:]

    def take_all(self, seconds):
        """Reads on until QEMU's end closes the channel, or for seconds."""
        began = time.monotonic()
        while not self.ended and time.monotonic() - began < seconds:
            select.select([self.connection], [], [], 0.1)
            self.take()

    def close(self):
        self.listener.close()
        if self.connection is not None:
            self.connection.close()
