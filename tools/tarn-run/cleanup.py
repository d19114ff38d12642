"""What tarn-run leaves behind: nothing. Its temporary folder and the
process groups it starts (the build, the DOS machine and everything they
start) go at the end of every run, also when a signal ends it."""

import os
import shutil
import signal
import subprocess
import tempfile


class Interrupted(Exception):
    """A signal asked tarn-run to end; it ends with 128 + signum."""

    def __init__(self, signum):
        super().__init__("signal %d" % signum)
        self.signum = signum


class Cleanup:
    def __init__(self, signals):
        self.signals, self.children, self.work, self.pending = signals, [], None, []
        for signum in signals:
            signal.signal(signum, self._interrupt)

    def _interrupt(self, signum, frame):
        # Once: a second signal while tarn-run ends must not cut the
        # cleaning short.
        for other in self.signals:
            signal.signal(other, self._remember)
        raise Interrupted(signum)

    def _remember(self, signum, frame):
        self.pending.append(signum)

    def held(self, make):
        """make() with the signals held back: what it makes is recorded,
        or what it does is whole, before a signal can end tarn-run."""
        signal.pthread_sigmask(signal.SIG_BLOCK, self.signals)
        try:
            return make()
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, self.signals)

    def folder(self):
        """tarn-run's temporary folder, made once."""
        if self.work is None:
            def make():
                self.work = tempfile.mkdtemp(prefix="tarn-run.")
            self.held(make)
        return self.work

    def start(self, args, env=None, output=subprocess.DEVNULL):
        """A process in a group of its own, its standard input a pipe and
        its standard error captured (with output=STDOUT, together)."""
        def make():
            child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=output if output != subprocess.STDOUT
                                     else subprocess.PIPE, stderr=subprocess.PIPE if output != subprocess.STDOUT
                                     else subprocess.STDOUT, env=env, start_new_session=True)
            self.children.append(child)
            return child
        return self.held(make)

    def finish(self, status):
        """Ends every process group started and removes the folder; returns
        status, or 128 + a signal's number when one came meanwhile."""
        for signum in self.signals:
            signal.signal(signum, self._remember)
        for child in self.children:
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            child.wait()
        if self.work is not None:
            shutil.rmtree(self.work, ignore_errors=True)
        return 128 + self.pending[0] if self.pending else status
