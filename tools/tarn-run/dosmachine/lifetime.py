"""A machine's run from start to end: its work folder, the processes it
starts and the connections it opens, all ended on leaving, whatever
raised, so that no emulator runs on over files that are gone and no file
of the run stays behind.  tarn-run cleans up after the machine's command
line too, but the suites run machines in their own process."""

import os
import shutil
import signal
import tempfile
import time


class Lifetime:
    """with Lifetime(prefix) as life: life.work is a new folder; processes
    given to life.process() and connections given to life.closes() are
    ended on leaving: each process with all it started killed and waited
    for, then each connection closed, then the folder removed."""

    def __init__(self, prefix):
        self.prefix, self.processes, self.connections, self.work = prefix, [], [], None

    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix=self.prefix)
        return self

    def process(self, process):
        self.processes.append(process)
        return process

    def closes(self, connection):
        self.connections.append(connection)
        return connection

    def __exit__(self, *exc):
        try:
            for process in self.processes:
                end(process)
            for connection in self.connections:
                connection.close()
        finally:
            shutil.rmtree(self.work)


def end(process):
    """Kills a process of the run that still runs, and what it started
    (dosbox-run's timeout and DOSBox, a wrapper's emulator), waits for it
    and closes its pipes."""
    if process.poll() is None:
        family = [process.pid] + descendants(process.pid)
        for pid in family:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        process.wait()
        # The others are no child of ours to wait for: they are gone once
        # the kernel has ended them (a zombie holds no file).
        for pid in family[1:]:
            for _ in range(500):
                if not running(pid):
                    break
                time.sleep(0.01)
    else:
        process.wait()
    for pipe in (process.stdin, process.stdout, process.stderr):
        if pipe is not None:
            pipe.close()


def descendants(pid):
    """The processes that pid started, and theirs, as the kernel lists
    them now."""
    found = []
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for thread in threads:
        try:
            with open("/proc/%d/task/%s/children" % (pid, thread)) as file:
                children = [int(word) for word in file.read().split()]
        except OSError:
            continue
        for child in children:
            found += [child] + descendants(child)
    return found


def running(pid):
    """Whether pid is a process that has not ended (not gone, no zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False
