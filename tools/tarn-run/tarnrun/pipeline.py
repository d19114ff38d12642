"""tarn-run's work from its arguments to the Outcome that decide() takes:
the options, the build, the machine, then the run's steps in their order,
each taking the records before it and returning one (stage, run_machine,
collect, carry_back, read_back), the benchmark's marks hooked in between
(bench_marks.py), and what the run left shown as the verdict says."""

import errno
import os
import sys
from dataclasses import replace

import dosmachine as machines
from . import bench_marks, trq_request as trq
from .carry_back import carry_back
from .collect import collect
from .command_line import UsageError, help_text, parse
from .helper_build import BUILD, ROOT, build
from .helper_version import banner_version
from .presenter import StandardOutput, show
from .read_back import ran, read_back
from .run_machine import run_machine
from .stage import dos_texts, stage
from .verdict import Outcome, Stop, decide


def options_of(argv):
    """The Options of argv, or None where they asked for --help or
    --version, which are then printed."""
    try:
        catalogue = machines.catalogue(BUILD)
        options = parse(argv, catalogue)
        if options.help:
            sys.stdout.write(help_text(catalogue))
            return None
        if options.version:
            with open(os.path.join(ROOT, "tools", "VERSION")) as file:
                sys.stdout.write("tarn-run %s (TARNDOS %s)\n" % (file.read().strip(), banner_version()))
            return None
    except UsageError as error:
        raise Stop("usage", str(error))
    if options.keep is not None:
        try:
            os.makedirs(options.keep, exist_ok=True)
            if not os.access(options.keep, os.W_OK | os.X_OK):
                read_only = os.statvfs(options.keep).f_flag & os.ST_RDONLY
                raise PermissionError(errno.EROFS if read_only else errno.EACCES,
                                      os.strerror(errno.EROFS if read_only else errno.EACCES))
        except OSError as error:
            raise Stop("output-error", "cannot keep the files in %s: %s" % (options.keep, error.strerror))
    return options


def work(argv, lifetime, record):
    """All that tarn-run does for argv, up to its Outcome; record (a
    report.Record) takes the options and what the run did to the folder."""
    try:
        os.fstat(1)
    except OSError as error:
        raise Stop("output-error", "cannot write standard output: %s" % error.strerror)
    options = options_of(argv)
    if options is None:
        return Outcome(done=True)
    record.options = options
    bench_marks.mark("tarn-run-main")
    failure = build(lifetime, options.machine.name)
    bench_marks.mark("build-checked")
    if failure:
        raise Stop("failed", failure)
    layout = trq.layout(os.path.join(BUILD, "trq"))
    if options.request is None:
        try:
            dos_texts(options, layout, options.machine)
        except UsageError as error:
            raise Stop("usage", str(error))
    try:
        machine = machines.get(options.machine.name, BUILD, not options.no_sandbox)
    except machines.Unavailable as why:
        raise Stop("machine-failed", "the DOS machine %s cannot run here: %s" % (options.machine.name, why))
    except machines.NoSandbox as why:
        raise Stop("failed", str(why))
    if options.processor is None:
        options = replace(options, processor=machine.shell)
    if options.raw and os.isatty(1):
        # Raw code page 437 can hold what a UTF-8 terminal reads as C1
        # controls (C2h 9Dh is OSC): a terminal gets the output converted
        # and filtered; --raw is for a pipe or a file.
        options = replace(options, raw=False)
    out = StandardOutput()
    try:
        left = steps(options, machine, lifetime, layout, out)
        record.took(left)
        outcome = Outcome(ran=ran(options, left))
        show(options, left, decide(outcome), out)
    finally:
        out.flush()
    bench_marks.mark("shown")
    return outcome


def steps(options, machine, lifetime, layout, out):
    """The run's steps, as a read_back.Left; out is where the output shows
    as it is written."""
    staged = bench_marks.staged(stage(options, machine, lifetime, layout), machine)
    try:
        bench_marks.mark("machine.py-started")
        ended = run_machine(options, machine, staged, lifetime, out)
        bench_marks.machine_ended(staged)
        collected = collect(staged, machine, ended, options.list_left_out)
        carried = carry_back(staged, machine, lifetime, ended, collected)
        bench_marks.mark("carried-back")
    finally:
        staged.manifest.close()
        staged.toolchains.close()
    left = read_back(options, machine, staged, ended, collected, carried)
    bench_marks.mark("run-read")
    return left
