"""The second step of a run: the batch run on the DOS machine through
machine.py, in a process group of its own, the output shown as it comes
where it can; it returns how the machine ended (a dosmachine Result)."""

import math
import os
import subprocess
import sys

import dosmachine as machines
from dosmachine.protocol import MachineRequest
from . import output_file
from .helper_build import BUILD, ROOT
from .live_output import OutputLimitPassed
from .presenter import say
from .verdict import Stop

MACHINE = os.path.join(ROOT, "tools", "tarn-run", "machine.py")


def run_machine(options, machine, staged, lifetime, out):
    """Runs staged.batch on the machine; out is where the output shows as
    it is written."""
    # The machine and all it starts form a process group of their own,
    # which a signal to tarn-run ends as a whole; their temporary files
    # go into tarn-run's folder. It reads the user's folder through the
    # survey's descriptor, which it inherits.
    # The machine needs only the standard library (-E -S, as tarn-run);
    # its compiled modules go where tarn-run's go.
    cache = ["-X", "pycache_prefix=" + sys.pycache_prefix] if sys.pycache_prefix else ["-B"]
    # How the run ended comes back as the machine's result (JSON);
    # its lines on standard error are for a person.
    result_path = os.path.join(staged.work, "machine.json")
    live = staged.live
    request = MachineRequest(staged.c_drive, options.machine.name, BUILD, options.timeout, folders=(("D", staged.drive),),
                             c_list=staged.c_list, result=result_path, no_sandbox=options.no_sandbox,
                             stream=live.fifo_path() if live else None, tools=tuple(staged.toolchains.lists),
                             cold=options.cold)
    child = lifetime.start([sys.executable, "-E", "-S"] + cache + [MACHINE] + request.to_argv(),
                           env=dict(os.environ, TMPDIR=staged.temp),
                           pass_fds=(staged.manifest.folder.fd,) + staged.toolchains.descriptors())
    try:
        # The machine keeps its own time; this only guards against a
        # machine that would not stop.
        batch = staged.batch.encode("cp437")
        if live:
            live.wait(child, batch, options.timeout + 60, out)
        else:
            child.communicate(batch, timeout=options.timeout + 60 if options.timeout < math.inf else None)
    except subprocess.TimeoutExpired:
        raise Stop("machine-hung", "stopped after %s s: the DOS machine %s did not stop"
                   % (options.timeout_text, options.machine.name))
    except OutputLimitPassed:
        # What came before is printed; the machine's process group ends
        # with tarn-run's clean-up.
        raise Stop("output-limit", "the output passed %s as the command ran, all that tarn-run reads and"
                   " prints of it: the DOS machine was stopped there; the folder is as it was, without DOS's"
                   " changes" % output_file.shown_limit())
    ended = machines.read_result(result_path)
    if ended is None:
        raise Stop("machine-failed", "the DOS machine %s failed: it ended with status %d and"
                   " left no result" % (options.machine.name, child.returncode))
    say(staged.toolchains.lines(ended))
    return ended
