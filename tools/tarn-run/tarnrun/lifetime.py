"""tarn-run's own lifetime (a Lifetime), so that it leaves nothing
behind: the signals that end it, its temporary folder and the process
groups it starts (the build, the DOS machine and everything they start),
which go at its end, also when a signal ends it. Killed
outright (SIGKILL), it cannot clean: then what it started gets SIGTERM as
its parent dies, and a later run removes the folder, whose owner file
names a process that is gone, and the half-written files that its journal
names in the user's folder."""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile


PREFIX = "tarn-run."
OWNER = "owner"
PR_SET_PDEATHSIG = 1


# A DOS machine mounts its folders through links in tarn-run's folder, so
# that folder's path must be one that DOSBox's mount command takes whole.
PLAIN_PATH = re.compile(r"[A-Za-z0-9_./-]{1,100}")


def temporary_parent():
    """Where tarn-run's folder goes: the temporary folder (TMPDIR), or /tmp
    when its path is long or holds what DOSBox cannot mount."""
    top = tempfile.gettempdir()
    return top if PLAIN_PATH.fullmatch(top) else "/tmp"


def die_with(parent):
    """What a child runs before its program: SIGTERM to it when tarn-run
    dies (or at once, when tarn-run is already gone)."""
    def arrange():
        # The child starts with no signal held back: tarn-run holds them
        # while it records the child.
        signal.pthread_sigmask(signal.SIG_SETMASK, [])
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
        if os.getppid() != parent:
            os.kill(os.getpid(), signal.SIGTERM)
    return arrange


class Interrupted(Exception):
    """A signal asked tarn-run to end; it ends with 128 + signum."""

    def __init__(self, signum):
        super().__init__("signal %d" % signum)
        self.signum = signum


class Lifetime:
    """What tarn-run made and started, and the signals that end it: made
    once, in main(), and finish()ed whatever happened."""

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

    def held_noting(self, make):
        """make() with the signals held back, as held(); returns what it
        returned and the signal that came meanwhile (None: none), which is
        then taken, not left to end tarn-run."""
        signal.pthread_sigmask(signal.SIG_BLOCK, self.signals)
        try:
            result = make()
            came = signal.sigtimedwait(self.signals, 0)
            return result, came.si_signo if came is not None else None
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, self.signals)

    def folder(self):
        """tarn-run's temporary folder, made once, with its owner's process
        id in it."""
        if self.work is None:
            def make():
                self.work = tempfile.mkdtemp(prefix=PREFIX, dir=temporary_parent())
                with open(os.path.join(self.work, OWNER), "w") as owner:
                    owner.write("%d\n" % os.getpid())
            self.held(make)
        return self.work

    @staticmethod
    def sweep(undo):
        """Removes the temporary folders of tarn-runs that were killed: ours
        (same user, our prefix, an owner file) whose owner is gone, each
        after undo(folder) has undone what that run left half-done."""
        top = temporary_parent()
        try:
            names = [name for name in os.listdir(top) if name.startswith(PREFIX)]
        except OSError:
            return
        for name in names:
            folder = os.path.join(top, name)
            try:
                if os.lstat(folder).st_uid != os.getuid():
                    continue
                with open(os.path.join(folder, OWNER)) as owner:
                    pid = int(owner.read())
                os.kill(pid, 0)
            except ProcessLookupError:
                undo(folder)
                shutil.rmtree(folder, ignore_errors=True)
            except (OSError, ValueError):
                continue

    def start(self, args, env=None, output=subprocess.DEVNULL, pass_fds=()):
        """A process in a group of its own, its standard input a pipe and
        its standard error captured (with output=STDOUT, together), that
        inherits the descriptors pass_fds and no other."""
        def make():
            child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=output if output != subprocess.STDOUT
                                     else subprocess.PIPE, stderr=subprocess.PIPE if output != subprocess.STDOUT
                                     else subprocess.STDOUT, env=env, start_new_session=True,
                                     pass_fds=pass_fds, preexec_fn=die_with(os.getpid()))
            self.children.append(child)
            return child
        return self.held(make)

    def finish(self):
        """Ends every process group started and removes the folder; returns
        the signal that came meanwhile, or None."""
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
        return self.pending[0] if self.pending else None
