"""QEMU's machine protocol (QMP): JSON over a UNIX socket, each command
answered with its return value or an error, and QEMU's events (a reset, a
shutdown) as they happen."""

import json
import select
import socket
import subprocess
import time


KEPT_EVENTS = {"SHUTDOWN", "RESET"}


class QmpError(Exception):
    """QEMU refused a command, or the protocol broke: QEMU's own error
    class and description."""

    def __init__(self, command, error_class, description):
        super().__init__("QEMU refused %s: %s: %s" % (command, error_class, description))
        self.command, self.error_class, self.description = command, error_class, description


class Qmp:
    """One connection to QEMU's QMP for a run.  This side listens on path
    before QEMU starts and QEMU connects to it (-qmp unix:PATH), so that
    there is no moment when QEMU is up but not yet listening."""

    # How long a reply may take; QEMU answers at once.
    REPLY_SECONDS = 10

    def __init__(self, path):
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(path)
        self.listener.listen(1)
        self.connection, self.received, self.number = None, b"", 0
        self.events, self.ended = [], False

    def connect(self, process, seconds):
        """Takes QEMU's connection and leaves its greeting's capabilities
        off.  Returns False when QEMU ended first (it could not start), or
        did not connect within seconds."""
        began = time.monotonic()
        while self.connection is None:
            if process.poll() is not None or time.monotonic() - began > seconds:
                return False
            ready, _, _ = select.select([self.listener], [], [], 0.05)
            if ready:
                self.connection, _ = self.listener.accept()
                self.connection.settimeout(self.REPLY_SECONDS)
        self.listener.close()
        try:
            greeting = self._message()
            if "QMP" not in greeting:
                raise QmpError("the connection", "ProtocolError", "QEMU's first words were %r" % greeting)
            self.command("qmp_capabilities")
        except QmpError as broken:
            # QEMU connects before it opens its disks: one it cannot open
            # ends it here.
            try:
                process.wait(self.REPLY_SECONDS)
            except subprocess.TimeoutExpired:
                raise broken
            return False
        return True

    def command(self, name, **arguments):
        """QEMU's return value for the command, or QmpError with QEMU's
        error.  Events that come before the reply are passed over."""
        self.number += 1
        request = {"execute": name, "id": self.number}
        if arguments:
            request["arguments"] = arguments
        try:
            self.connection.sendall(json.dumps(request).encode() + b"\n")
            while True:
                reply = self._message()
                if reply.get("id") != self.number:
                    self._note(reply)  # an event ("event": ...), not the reply
                    continue
                if "error" in reply:
                    raise QmpError(name, reply["error"].get("class"), reply["error"].get("desc"))
                return reply.get("return")
        except OSError as error:
            raise QmpError(name, "ConnectionError", str(error) or type(error).__name__)

    def pass_fd(self, name, fd):
        """Hands QEMU a file descriptor of this side's, which its commands
        then name as fd:name (getfd, the descriptor sent with it)."""
        self.number += 1
        request = {"execute": "getfd", "arguments": {"fdname": name}, "id": self.number}
        try:
            socket.send_fds(self.connection, [json.dumps(request).encode() + b"\n"], [fd])
            while True:
                reply = self._message()
                if reply.get("id") != self.number:
                    self._note(reply)
                    continue
                if "error" in reply:
                    raise QmpError("getfd", reply["error"].get("class"), reply["error"].get("desc"))
                return
        except OSError as error:
            raise QmpError("getfd", "ConnectionError", str(error) or type(error).__name__)

    def fileno(self):
        return self.connection.fileno()

    def take_events(self):
        """Reads the events that QEMU has sent, without waiting."""
        while not self.ended and select.select([self.connection], [], [], 0)[0]:
            try:
                data = self.connection.recv(65536)
            except OSError:
                data = b""
            if not data:
                self.ended = True
            self.received += data
        while b"\n" in self.received:
            line, self.received = self.received.split(b"\n", 1)
            try:
                self._note(json.loads(line))
            except ValueError:
                pass

    def take_all_events(self, seconds):
        """Reads the events on until QEMU's end closes the connection, or for
        seconds."""
        began = time.monotonic()
        while not self.ended and time.monotonic() - began < seconds:
            select.select([self.connection], [], [], 0.1)
            self.take_events()

    def shutdown_reason(self):
        """Why QEMU said it shut down (its SHUTDOWN event's reason:
        "guest-reset" for a reset under -no-reboot, "guest-shutdown",
        "host-signal"...), or None when it said nothing of it."""
        for event in self.events:
            if event.get("event") == "SHUTDOWN" and isinstance(event.get("data"), dict):
                return event["data"].get("reason")
        return None

    def _note(self, message):
        """Keeps an event that says how QEMU ended; a program can have QEMU
        send others (RTC_CHANGE) as often as it likes."""
        if isinstance(message, dict) and message.get("event") in KEPT_EVENTS and len(self.events) < 16:
            self.events.append(message)

    def _message(self):
        """The next JSON message QEMU sent, one a line."""
        while b"\n" not in self.received:
            try:
                data = self.connection.recv(65536)
            except OSError as error:
                raise QmpError("the connection", "ConnectionError", str(error) or type(error).__name__)
            if not data:
                raise QmpError("the connection", "ConnectionError", "QEMU closed its end")
            self.received += data
        line, self.received = self.received.split(b"\n", 1)
        try:
            return json.loads(line)
        except ValueError:
            raise QmpError("the connection", "ProtocolError", "not JSON: %r" % line[:200])

    def close(self):
        self.listener.close()
        if self.connection is not None:
            self.connection.close()
