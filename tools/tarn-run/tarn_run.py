"""tarn-run: does what the TARN editor does from Linux. It writes a
request, has TARNDOS.COM run one DOS command on a DOS machine (DOSBox, or
a real DOS kernel in QEMU) and prints the output file; the exit status
says how the command ended."""

import signal

# Every signal that ends a process by default ends tarn-run cleanly, as
# SIGTERM does: its machine ended, its folder removed. Not among them:
# those that a fault of the process itself raises (SIGSEGV, SIGBUS,
# SIGILL, SIGFPE, SIGTRAP, SIGSYS), which no handler can let go on, and
# SIGPIPE and SIGXFSZ, which Python ignores so that the write fails
# instead (a reader gone: BROKEN_PIPE). They wait until the handlers are
# in place; before that nothing is made to clean up (and the launcher
# ignores SIGINT, SIGTERM and SIGHUP while Python starts, so that a
# keyboard interrupt is not taken for a fault of Python's).
SIGNALS = tuple(getattr(signal, name) for name in (
    "SIGHUP", "SIGINT", "SIGQUIT", "SIGABRT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGTERM", "SIGSTKFLT",
    "SIGIO", "SIGPWR", "SIGVTALRM", "SIGPROF", "SIGXCPU") if hasattr(signal, name)) + \
    tuple(range(signal.SIGRTMIN, signal.SIGRTMAX + 1))
signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)
for signum in SIGNALS:
    signal.signal(signum, signal.SIG_DFL)

import errno  # noqa: E402
import math  # noqa: E402
import os  # noqa: E402
import shutil  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402
from dataclasses import dataclass, field, replace  # noqa: E402
from typing import Optional  # noqa: E402

import carry_back
import dos_environment
import left_out_names
import output_file
import report
import run_results as results
import trq_request as trq
import user_folder
from toolchain_folders import Toolchains
from cleanup import Cleanup, Interrupted
from folder_lock import FolderLock
from command_line import UsageError, help_text, parse
import dosmachine as machines
from dos_paths import dos_file
from helper_build import BUILD, ROOT, build
from helper_version import banner_version
from dosmachine import c_disk, disk_files, fat_check, files, listed_tree, steps
from dosmachine.files import read
from live_output import STREAM_TOOL, LiveOutput, OutputLimitPassed, can_stream
from output_file import OutputFile
from terminal_text import TerminalFilter, screen_text, shown_lines
from verdict import NOTHING, PRINT, Outcome, Ran, Stop, decide

# The helper starts on a cleared 50-row screen, so that the screen holds
# only its own lines and the listing with them. The keys typed ahead (the
# {KEYS} line, left out when there are none) are an Enter for each pause
# the helper may make, so that no run waits for a key nobody presses, and
# then --keys. D: is tarn-run's folder. EXITREC stays resident from before
# the helper (272 bytes below it) and notes the exit code of each program
# the command runs; afterwards it writes the last one into ENDS.TXT, the
# exit code where tarn-run's own line in the batch file did not run (it
# wrote no CODE.TXT): only then is it asked, which saves a program's load.
# STREAM.COM (the {STREAM} line, left out with --no-stream) passes on the
# output as it is written (live_output.py). SETENV.COM (the {ENV} line)
# puts --env's variables and the command's spare room into the shell's
# environment, which the helper inherits (dos_environment.py); a host's
# request without --env gets neither.
DOS_BATCH = """@ECHO OFF
D:\\CLS50 50
{ENV}{STREAM}{KEYS}D:\\EXITREC
D:\\TARNDOS D:\\TARN.TRQ
@RC D:\\STATUS.TXT
IF NOT EXIST D:\\CODE.TXT D:\\EXITREC D:\\ENDS.TXT
D:\\SCRDUMP D:\\SCREEN.TXT
"""
KEYS_BUFFER = 15  # what the BIOS keyboard buffer holds
# What tarn-run reads of the screen that the batch writes on D:, which
# the command may have written too: 50 rows of 80 columns and their line
# ends, with room to spare.
SCREEN_BYTES = 16 << 10
DOS_TOOLS = ["KEYS.COM", "SCRDUMP.COM", "CLS50.COM", "EXITREC.COM", STREAM_TOOL, dos_environment.TOOL]
MACHINE = os.path.join(ROOT, "tools", "tarn-run", "machine.py")

def dos_texts(options, layout, machine=None):
    """The command, directory and processor in code page 437, each within
    its field of the request, and each line of the command within what the
    machine's shell reads of a batch line."""
    ours = len(trq.prefix(options.only_output)) + len(trq.EXIT_CODE_SUFFIX)
    field = layout.limit("CommandString")
    why = " (the request holds %d, %d of them tarn-run's own lines)" % (field, ours)
    try:
        command = trq.dos_text(" ".join(options.words), "the command", field - ours, why)
        directory = trq.dos_text(options.dir, "--dir", layout.limit("TargetDirectory"))
        processor = trq.dos_text(options.processor or "", "--processor", layout.limit("CommandProcessor"))
    except trq.TextError as error:
        raise UsageError(str(error))
    limit = machine.batch_line if machine is not None else None
    for number, line in enumerate(command.split(b"\n"), 1):
        if limit is not None and len(line) > limit:
            raise UsageError("line %d of the command is %d bytes; the shell of %s reads at most %d of a batch line"
                             % (number, len(line), machine.name, limit))
    return command, directory, processor


def prepare(options, drive, layout, machine):
    """Fills tarn-run's folder (drive D:) with the helper, the DOS tools,
    the exit code's batch files and the request; returns the request's path."""
    for name in ["TARNDOS.COM"] + ["dos-tools/" + tool for tool in DOS_TOOLS]:
        shutil.copy(os.path.join(BUILD, name), drive)
    # The shell's %ERRORLEVEL% where the machine's own shell runs the batch.
    by_variable = machine.errorlevel_variable and options.processor == machine.shell
    batches = trq.exit_code_batches(by_variable)
    if steps.PATH:
        batches["R.BAT"] = steps.dos_mark("R", machine.has_console, 99).encode() + b"\r\n" + batches["R.BAT"]
    machines.write_files(drive, batches)
    # The spare room only where tarn-run's own first line clears it.
    variables = dos_environment.entries(options.env, options.request is None)
    if variables:
        machines.write_files(drive, {dos_environment.VARIABLES_FILE: variables})
    request = os.path.join(drive, "TARN.TRQ")
    if options.request is not None:
        shutil.copy(options.request, request)
    else:
        command, directory, processor = dos_texts(options, layout)
        trq.make_request(os.path.join(BUILD, "trq"), request, command, directory, processor,
                         options.show_data, options.only_output)
    return request


def keys_ahead(options, request, fields):
    """The keys to type before the helper starts, in KEYS.COM's form ("~"
    is Enter): an Enter for each pause the helper may make, then --keys.
    tarn-run's own request pauses only with --show-data: for the listing
    and, when the command cannot start, before the helper ends; a host's
    request also when the helper rejects it."""
    if options.request is None:
        pauses = 2 if options.show_data else 0
    elif fields is not None and fields["ShowData"]:
        pauses = 2
    else:
        verdict = subprocess.run([os.path.join(BUILD, "trq"), "show", request], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        pauses = 1 if verdict.returncode != 0 else 0
    keys = "~" * pauses + options.keys
    if len(keys) > KEYS_BUFFER:
        raise Stop("usage", "--keys holds %d keys, and %d Enter%s for the helper's pauses come first; the"
                     " keyboard buffer holds %d" % (len(options.keys), pauses, "s" if pauses != 1 else "",
                                                    KEYS_BUFFER))
    return keys


@dataclass
class Staged:
    """tarn-run's folder made ready for the machine: D: (drive) with the
    helper, its tools and the request (whose fields, or None where they
    cannot be read, and whether it is tarn-run's own), temp for the
    machine's temporary files, the folder for C: and the list of the
    survey's manifest (c_list) that C:'s disk is filled from, and the keys
    typed ahead."""
    work: str
    drive: str
    temp: str
    c_drive: str
    c_list: str
    request: str
    fields: Optional[dict]
    ours: bool
    keys: str
    manifest: user_folder.Manifest
    toolchains: Optional[Toolchains] = None  # the --tools folders


@dataclass
class Collected:
    """What the machine left on its disks: C:'s disk (a
    disk_files.DiskFiles, checked as it was opened; None where the machine
    made none), the drives DOS left full, as letters, and the entries it
    left damaged, as {letter: [Damaged]}."""
    disk: Optional[disk_files.DiskFiles]
    full: list
    damaged: dict

    def damaged_entries(self):
        """The damaged entries as (letter, entry), drive by drive."""
        return [(letter, entry) for letter, entries in sorted(self.damaged.items()) for entry in entries]


@dataclass
class CarriedBack:
    """What the carry-back of DOS's changes did (a carry_back.Report,
    None where nothing was carried back) and the signal that came while it
    ran (None when none came)."""
    report: Optional[carry_back.Report] = None
    signalled: Optional[int] = None


@dataclass
class Run:
    """What one run on the DOS machine left: the request's fields, the
    helper's status (None when the batch did not get that far), the exit
    code caught in DOS, the output file and the screen; the entries DOS
    left damaged, the carry-back's report, the drives DOS left full;
    whether the machine was stopped (at the time-out, or with a drive
    full) or restarted, which keep the folder without DOS's changes."""
    fields: Optional[dict]
    ours: bool
    damaged: list
    folder_report: Optional[carry_back.Report]
    signalled: Optional[int]
    output: Optional[OutputFile]
    full: list
    timed_out: bool = False
    stopped_full: bool = False  # where DOSBox's drive outgrew its room
    restarted: bool = False
    helper_status: Optional[int] = None
    exit_code: Optional[int] = None
    code_written: bool = False  # D:\CODE.TXT was there, a number or not
    last_program: Optional[results.LastProgram] = None
    screen_rows: list = field(default_factory=list)
    live: Optional[LiveOutput] = None  # the output shown as it was written
    left_out: list = field(default_factory=list)  # the survey's names left out of C:, with why


def run_on_machine(options, machine, cleanup, layout, out):
    """One run of the command on the DOS machine, as its steps; out is
    where the output shows as it is written."""
    staged = stage(options, machine, cleanup, layout)
    try:
        ended, live = start_machine(options, machine, staged, cleanup, out)
        collected = collect(staged, machine, ended, options.list_left_out)
        carried = carry_back_changes(staged, machine, cleanup, ended, collected)
    finally:
        staged.manifest.close()
        staged.toolchains.close()
    output = files_left(options, staged, collected)
    run = what_ended(options, machine, staged, ended, collected, carried, output)
    run.live = live
    run.left_out = staged.manifest.left_out
    steps.mark("run-read")
    return run


def stage(options, machine, cleanup, layout):
    """Makes tarn-run's folder ready for the machine (a Staged): D: with
    the helper and the request, and the list that C:'s disk is filled
    from."""
    work = cleanup.folder()
    drive, temp = os.path.join(work, "d"), os.path.join(work, "tmp")
    os.mkdir(drive)
    os.mkdir(temp)
    request = prepare(options, drive, layout, machine)
    fields = trq.read_request(request, layout)
    ours = fields is not None and trq.ours(fields["CommandString"])
    keys = keys_ahead(options, request, fields)

    # The machine's C: is a disk filled straight from what DOS can hold
    # of the folder, by the list of the survey, and DOS's changes come
    # back from that disk, read in place, against the survey's manifest.
    c_drive = os.path.join(work, "c")
    steps.mark("prepared")
    try:
        manifest = user_folder.survey(options.mount, machine.reserved_names())
        user_folder.check_limits(manifest, machine, options.mount)
    except user_folder.FolderError as error:
        raise Stop("usage", str(error))
    os.mkdir(c_drive)
    c_list = os.path.join(work, "c-list.json")
    user_folder.write_list(manifest, c_list)
    for line in left_out_names.lines(manifest.left_out, options.list_left_out):
        sys.stderr.write("tarn-run: %s\n" % line)
    try:
        toolchains = Toolchains(options.tools, machine, work)
    except user_folder.FolderError as error:
        manifest.close()
        raise Stop("usage", str(error))
    sys.stderr.flush()
    return Staged(work, drive, temp, c_drive, c_list, request, fields, ours, keys, manifest, toolchains)


def start_machine(options, machine, staged, cleanup, out):
    """Runs the batch on the machine, printing the output as it comes where
    it can, and returns how the machine ended (a dosmachine Result) and
    what printed the output meanwhile (a LiveOutput, or None)."""
    work, drive, temp, c_drive = staged.work, staged.drive, staged.temp, staged.c_drive
    listing = ["--c-list", staged.c_list] + staged.toolchains.machine_arguments()
    # The machine and all it starts form a process group of their own,
    # which a signal to tarn-run ends as a whole; their temporary files
    # go into tarn-run's folder. It reads the user's folder through the
    # survey's descriptor, which it inherits.
    # The machine needs only the standard library (-E -S, as tarn-run);
    # its compiled modules go where tarn-run's go.
    cache = ["-X", "pycache_prefix=" + sys.pycache_prefix] if sys.pycache_prefix else ["-B"]
    # How the run ended comes back as the machine's result (JSON);
    # its lines on standard error are for a person.
    result_path = os.path.join(work, "machine.json")
    live = LiveOutput(options, staged.fields, machine, work, drive) \
        if can_stream(options, staged.fields, machine) else None
    streaming = live.machine_arguments() if live else []
    child = cleanup.start([sys.executable, "-E", "-S"] + cache + [
                              MACHINE, "--machine", options.machine.name, "--build", BUILD,
                              "--timeout", machines.timeout_argument(options.timeout), "--folder", "D=" + drive,
                              "--result", result_path] + listing + streaming
                          + (["--no-sandbox"] if options.no_sandbox else []) + [c_drive],
                          env=dict(os.environ, TMPDIR=temp),
                          pass_fds=(staged.manifest.folder.fd,) + staged.toolchains.descriptors())
    try:
        # The machine keeps its own time; this only guards against a
        # machine that would not stop.
        batch = DOS_BATCH.replace("{KEYS}", "D:\\KEYS %s\n" % staged.keys if staged.keys else "")
        batch = batch.replace("{STREAM}", live.batch_line if live else "")
        batch = batch.replace("{ENV}", dos_environment.batch_line(options.env, options.request is None))
        if steps.PATH:
            lines = batch.splitlines()
            batch = "\n".join(lines[:1] + steps.dos_marks(lines[1:], machine.has_console)) + "\n"
        steps.mark("machine.py-started")
        if live:
            live.wait(child, batch.encode("cp437"), options.timeout + 60, out)
        else:
            child.communicate(batch.encode("cp437"), timeout=options.timeout + 60 if options.timeout < math.inf
                              else None)
    except subprocess.TimeoutExpired:
        raise Stop("machine-hung", "stopped after %s s: the DOS machine %s did not stop"
                     % (options.timeout_text, options.machine.name))
    except OutputLimitPassed:
        # What came before is printed; the machine's process group ends
        # with tarn-run's clean-up.
        raise Stop("output-limit", "the output passed %s as the command ran, all that tarn-run reads and"
                     " prints of it: the DOS machine was stopped there; the folder is as it was, without DOS's"
                     " changes" % output_file.shown_limit())
    steps.mark("machine.py-ended")
    steps.file_marks(drive)
    ended = machines.read_result(result_path)
    if ended is None:
        raise Stop("machine-failed", "the DOS machine %s failed: it ended with status %d and"
                     " left no result" % (options.machine.name, child.returncode))
    for line in staged.toolchains.lines(ended):
        sys.stderr.write("tarn-run: %s\n" % line)
    return ended, live


def collect(staged, machine, ended, list_left_out):
    """What the machine left on its disks (a Collected), with the
    machine's answer to the list taken into the manifest. The machine
    leaves C:'s disk unchecked: the one check of it here gives C:'s part
    of full and damaged, where the machine's result says them for its
    other drives (on a run that finished or ran out of time: a machine
    that restarted says nothing of its disks)."""
    disk = c_disk_left(staged.manifest, machine, staged.c_drive, list_left_out)
    full, damaged = list(ended.full), dict(ended.damaged)
    if disk is not None and (ended.finished or ended.timed_out):
        if disk.full:
            full.insert(0, "C")
        if disk.damaged:
            damaged["C"] = [machines.Damaged(path, why) for path, why in disk.damaged]
    return Collected(disk, full, damaged)


def carry_back_changes(staged, machine, cleanup, ended, collected):
    """Carries DOS's changes on C: back into the folder (a CarriedBack).
    A machine stopped half-way may have left its disk half-written: only a
    machine that ran to its end has its changes carried back. What DOS
    left damaged on its disks did not come back; on C: no deletion is
    carried out where a damaged entry was."""
    disk = collected.disk
    if disk is None or not ended.finished:
        return CarriedBack()
    damage = carry_back.Damage()
    for entry in collected.damaged.get("C", []):
        damage.paths.add(entry.path)
        damage.folders.add(entry.path[:-1])
    journal = carry_back.Journal(staged.work)
    # A machine that writes no file times: what DOS wrote gets the
    # time the run ended.
    undated = None if machine.writes_file_times else time.time_ns()
    # Runs in one folder carry back in turns (folder_lock.py); a signal
    # while this one waits for its turn ends it as during the command.
    with FolderLock(staged.manifest.folder):
        carried = CarriedBack(*cleanup.held_noting(
            lambda: carry_back.carry_back(staged.manifest, disk, journal, damage, undated)))
    steps.mark("carried-back")
    return carried


def files_left(options, staged, collected):
    """The output file the request names (an output_file.OutputFile, None
    where there is none), with the request, its batch file and the output
    file copied into --keep; closes C:'s disk."""
    fields, disk = staged.fields, collected.disk
    drives = {b"C": disk if disk is not None else staged.c_drive, b"D": staged.drive}
    output = dos_file(fields["OutputFile"], drives) if fields else None
    batch = dos_file(fields["BatchFile"], drives) if fields else None
    if options.keep is not None:
        try:
            shutil.copy(options.request or staged.request, options.keep)
            for found in [file for file in (batch, output) if file is not None]:
                with open(os.path.join(options.keep, found.name), "wb") as kept:
                    for block in found.blocks():
                        kept.write(block)
        except OSError as error:
            raise Stop("output-error", "cannot keep the files in %s: %s" % (options.keep, error.strerror))
    # One on C:'s disk is read before the disk closes, as far as tarn-run
    # reads it.
    if output is not None:
        output = OutputFile.opened(output.path) if output.path is not None else \
            output_file.copied(output.blocks(), output.size, os.path.join(staged.work, "output"))
    if disk is not None:
        disk.close()
    return output


def what_ended(options, machine, staged, ended, collected, carried, output):
    """The Run: the helper's status, the exit code, the last program and
    the screen that the batch left on D:, or how the run was stopped."""
    drive = staged.drive
    status = read(os.path.join(drive, "STATUS.TXT"), results.NUMBER_BYTES + 1)
    # Drives DOS left without room.
    full = ["%s:" % letter for letter in collected.full]
    run = Run(staged.fields, staged.ours, collected.damaged_entries(), carried.report, carried.signalled, output,
              full)
    if ended.timed_out or ended.stopped_full:
        # The machine was stopped before the command's end: nothing more
        # of the run is read, and nothing came back.
        run.timed_out, run.stopped_full = ended.timed_out, not ended.timed_out
        run.restarted = ended.restarted and ended.timed_out
        return run
    # A machine that restarted left no status and no screen: what the
    # output file holds says how far the run got.
    run.restarted = ended.restarted
    if not ended.finished and not run.restarted:
        raise Stop("machine-failed", "the DOS machine %s failed: %s" % (options.machine.name, ended.message))
    # What the batch wrote on D: is read as DOS left it: the command may
    # have written there too.
    run.helper_status = results.exit_number(status) if not run.restarted else None
    code = read(os.path.join(drive, trq.EXIT_CODE_FILE), results.NUMBER_BYTES + 1)
    run.exit_code, run.code_written = results.exit_number(code), code is not None
    run.last_program = results.LastProgram(read(os.path.join(drive, results.LAST_PROGRAM_FILE),
                                                results.NUMBER_BYTES + 1),
                                           options.processor.upper() == machine.shell.upper())
    run.screen_rows = results.screen_rows(read(os.path.join(drive, "SCREEN.TXT"), SCREEN_BYTES) or b"", staged.ours)
    return run


def c_disk_left(manifest, machine, c_drive, list_left_out):
    """The disk that DOS left as C: (a disk_files.DiskFiles), once the
    machine's answer to the list is taken into the manifest; None where
    the machine made no disk."""
    answer_path = os.path.join(c_drive, c_disk.LISTED_ANSWER)
    if not os.path.isfile(answer_path):
        return None
    answer = listed_tree.read_answer(answer_path)
    for line in left_out_names.lines(user_folder.take_answer(manifest, answer), list_left_out):
        sys.stderr.write("tarn-run: %s\n" % line)
    image = os.path.join(c_drive, c_disk.LISTED_IMAGE)
    if not os.path.isfile(image):
        return None
    geometry, deepest = answer["made"]
    return disk_files.DiskFiles(image, machine.reserved_names(), fat_check.Made(tuple(geometry), deepest))


def signal_name(signum):
    """SIGINT, SIGRTMIN+3: a signal as kill -l names it."""
    try:
        return signal.Signals(signum).name
    except ValueError:
        return "SIGRTMIN+%d" % (signum - signal.SIGRTMIN)


def what_ran(options, run):
    """The run as decide() takes it (a verdict.Ran): what the batch, the
    output file, the screen and the carry-back left, as read."""
    output = results.Output(run.output, run.fields) if run.output is not None and run.fields else None
    fields, report, last = run.fields or {}, run.folder_report, run.last_program
    return Ran(
        timed_out=run.timed_out, stopped_full=run.stopped_full, restarted=run.restarted,
        helper_status=run.helper_status, exit_code=run.exit_code, code_written=run.code_written, ours=run.ours,
        processor=fields.get("CommandProcessor", b""), output_name=fields.get("OutputFile", b""),
        request=options.request, output_there=output is not None,
        written_by_helper=output is not None and output.written_by_helper,
        command_unknown=output is not None and output.command_unknown(),
        helper_failure=output.helper_failure() if output is not None else None,
        late_failure=results.late_failure(run.helper_status, output) if output is not None else None,
        over=output is not None and output.file.over,
        rejection=results.rejection(run.screen_rows, run.helper_status),
        unopened=results.unopened_output(run.screen_rows),
        output_device=results.device_name(fields.get("OutputFile", b"")),
        last_answered=last is not None and last.answered, last_code=last.code if last is not None else None,
        last_shell=last is not None and last.shell,
        left_on_screen=bool(results.left_on_screen(run.screen_rows, run.fields)),
        damaged=tuple("DOS left a damaged entry, not carried back: %s:%s (%s)" % (letter, entry.shown(), entry.why)
                      for letter, entry in run.damaged),
        moved=report.moved if report is not None else None,
        failures=tuple(report.failures) if report is not None else (),
        conflicts=tuple(report.conflicts) if report is not None else (),
        notes=tuple(report.notes) if report is not None else (),
        full=tuple(run.full), carry_signal=signal_name(run.signalled) if run.signalled is not None else None,
        screen=options.screen, timeout_text=options.timeout_text, words=options.words,
        redirection_to_screen=options.machine.redirection_to_screen, drops_pipes=options.machine.drops_pipes)


def show(options, run, verdict, out):
    """Prints what the run left on standard output as the verdict says:
    the screen or the listing, then the output file or nothing of it."""
    show_screen(options, run, out, (lambda data: data) if options.raw else results.utf8)
    if verdict.print_output == PRINT:
        show_output(options, run, results.Output(run.output, run.fields), out)
    elif verdict.print_output == NOTHING and run.live:
        run.live.finish(None, options.only_output, out)
    out.flush()


def show_screen(options, run, out, convert):
    """The DOS screen with --screen, or the helper's listing where the
    request shows its data."""
    fields, rows = run.fields, run.screen_rows
    if options.screen:
        # The window as DOS shows it: video memory holds characters only,
        # a control byte among them as its character (raw, as its byte).
        screen = b"".join(row + b"\r\n" for row in rows) if options.raw else \
            b"".join(screen_text(row) + b"\n" for row in rows)
        out.write(b"----- screen -----\n" + screen)
        out.write(b"----- output -----\n")
    elif fields and fields["ShowData"]:
        lines = results.listing(rows)
        if lines is None:
            sys.stderr.write("tarn-run: the helper's listing is not on the DOS screen\n")
        else:
            out.write(convert(b"".join(line + b"\r\n" for line in lines + [b""])))


def show_output(options, run, output, out):
    """The output file: its body with --only-output, else as the editor
    shows it; where it was shown as it was written, what it holds beyond
    that. It goes out a block at a time."""
    if run.live:
        run.live.finish(output, options.only_output, out)
    else:
        blocks = output.printout(options.only_output)
        for block in (blocks if options.raw else results.utf8_blocks(blocks)):
            out.write(block)


class StandardOutput:
    """Standard output written straight to file descriptor 1 to its last
    byte: a reader that goes away, or a full disk, shows as an error on the
    write that meets it (a buffered write can stop short after a partial
    write, and say nothing). A terminal gets it through TerminalFilter;
    a pipe or a file, byte for byte."""

    def __init__(self):
        self.terminal = TerminalFilter() if os.isatty(1) else None

    def write(self, data):
        files.write_all(1, self.terminal.feed(data) if self.terminal else data)

    def flush(self):
        """Called where the output ends: what the terminal's filter held
        back goes out first."""
        if self.terminal:
            files.write_all(1, self.terminal.flush())


class StandardError:
    """sys.stderr for tarn-run's lines, which name host and DOS files and
    quote what DOS wrote: a control character in them shows as \\xHH,
    on a terminal or not, line ends apart."""

    def __init__(self, stream):
        self.stream = stream

    def write(self, text):
        return self.stream.write(shown_lines(text))

    def __getattr__(self, name):
        return getattr(self.stream, name)


def run_tarn(argv, cleanup, record):
    try:
        os.fstat(1)
    except OSError as error:
        raise Stop("output-error", "cannot write standard output: %s" % error.strerror)
    try:
        catalogue = machines.catalogue(BUILD)
        options = parse(argv, catalogue)
        record.options = options
        if options.help:
            sys.stdout.write(help_text(catalogue))
            return Outcome(done=True)
        if options.version:
            with open(os.path.join(ROOT, "tools", "VERSION")) as file:
                sys.stdout.write("tarn-run %s (TARNDOS %s)\n" % (file.read().strip(), banner_version()))
            return Outcome(done=True)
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

    steps.mark("tarn-run-main")
    failure = build(cleanup, options.machine.name)
    steps.mark("build-checked")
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
        run = run_on_machine(options, machine, cleanup, layout, out)
        record.took(run)
        outcome = Outcome(ran=what_ran(options, run))
        show(options, run, decide(outcome), out)
    finally:
        out.flush()
    steps.mark("shown")
    return outcome


def main():
    # Arguments as UTF-8 whatever the locale; a byte that is not UTF-8
    # stays recognisable (surrogateescape) for the error.
    argv = [os.fsencode(arg).decode("utf-8", "surrogateescape") for arg in sys.argv[1:]]
    cleanup = Cleanup(SIGNALS)
    record = report.Record()
    if sys.stderr is not None:
        sys.stderr = StandardError(sys.stderr)
    try:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, SIGNALS)
        # What a killed run's carry-back left half-written in a user's
        # folder goes first; the journal that names it is in its folder.
        cleanup.sweep(carry_back.Journal.clean)
        outcome = run_tarn(argv, cleanup, record)
        sys.stdout.flush()
    except Stop as stop:
        outcome = Outcome(stop=stop.kind, message=stop.message)
    except Interrupted as interrupted:
        outcome = Outcome(signal=interrupted.signum)
    except BrokenPipeError:
        outcome = Outcome(broken_pipe=True)
    except OSError as error:
        outcome = Outcome(stop="output-error", message="cannot write standard output: %s" % error.strerror) \
            if error.filename is None else Outcome(stop="failed", message="%s: %s" % (error.filename, error.strerror))
    except Exception as error:  # a fault of tarn-run's own: one line, no traceback
        outcome = Outcome(stop="failed", message="internal error: %r" % error)
    outcome = replace(outcome, late_signal=cleanup.finish())
    verdict = decide(outcome)
    if record.wanted() and not outcome.done:
        verdict = decide(replace(outcome, report_error=report.write(record, verdict)))
    steps.mark("cleaned-up")
    if verdict.status in (results.BROKEN_PIPE, results.OUTPUT_ERROR):
        # Nothing more goes to a standard output that failed, not even
        # Python's flush at exit.
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
    present(verdict)
    return verdict.status


def present(verdict):
    """The verdict's lines on standard error, as they are."""
    if verdict.lines:
        try:
            sys.stderr.write("".join("tarn-run: %s\n" % line for line in verdict.lines))
            sys.stderr.flush()
        except OSError:
            pass


if __name__ == "__main__":
    status = main()
    # All that is left is Python's tear-down of every module it loaded,
    # which a short run feels (some 15 ms of CPU): once standard output
    # and error are flushed, the process ends without it. A flush that
    # fails leaves the exit to Python, which reports it as ever; a stream
    # that was closed when Python started is None.
    for stream in (sys.stdout, sys.stderr):
        try:
            if stream is not None:
                stream.flush()
        except OSError:
            sys.exit(status)
    os._exit(status)
