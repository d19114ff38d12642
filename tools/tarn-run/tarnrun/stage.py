"""The first step of a run: tarn-run's folder made ready for the DOS
machine (a Staged): D: with the helper, its tools, the exit code's batch
files and the request (d_drive.py), the batch that runs them, and the
list of the folder's survey that C:'s disk is filled from."""

import os
import shutil
import subprocess
from dataclasses import dataclass
from typing import Optional

import dosmachine as machines
from . import d_drive, dos_environment, left_out_names, trq_request as trq, user_folder
from .command_line import UsageError
from .helper_build import BUILD
from .live_output import LiveOutput, can_stream
from .presenter import say
from .toolchain_folders import Toolchains
from .verdict import Stop


@dataclass(frozen=True)
class Staged:
    """tarn-run's folder made ready for the machine: work, the folder
    itself; drive, D:; temp, the machine's temporary files; c_drive, the
    folder for C: and c_list, the survey's list that C:'s disk is filled
    from; request, the TRQ file on D:, its fields (None where they cannot
    be read) and whether it is tarn-run's own (ours); keys, typed ahead;
    manifest, the survey of the user's folder (user_folder.Manifest, which
    the machine's answer completes); live, what shows the output as it is
    written (a LiveOutput, None where it cannot); batch, the batch that
    runs the helper; toolchains, the --tools folders surveyed."""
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
    live: Optional[LiveOutput]
    batch: str
    toolchains: Toolchains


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


def fill_d_drive(options, drive, layout, machine):
    """Fills D: with the helper, the DOS tools, the exit code's batch
    files and the request; returns the request's path."""
    for name in [d_drive.HELPER] + ["dos-tools/" + tool for tool in d_drive.DOS_TOOLS]:
        shutil.copy(os.path.join(BUILD, name), drive)
    # The shell's %ERRORLEVEL% where the machine's own shell runs the batch.
    by_variable = machine.errorlevel_variable and options.processor == machine.shell
    machines.write_files(drive, trq.exit_code_batches(by_variable))
    # The spare room only where tarn-run's own first line clears it.
    variables = dos_environment.entries(options.env, options.request is None)
    if variables:
        machines.write_files(drive, {d_drive.VARIABLES: variables})
    request = os.path.join(drive, d_drive.REQUEST)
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
        shown = subprocess.run([os.path.join(BUILD, "trq"), "show", request], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        pauses = 1 if shown.returncode != 0 else 0
    keys = "~" * pauses + options.keys
    if len(keys) > d_drive.KEYS_BUFFER:
        raise Stop("usage", "--keys holds %d keys, and %d Enter%s for the helper's pauses come first; the"
                   " keyboard buffer holds %d" % (len(options.keys), pauses, "s" if pauses != 1 else "",
                                                  d_drive.KEYS_BUFFER))
    return keys


def stage(options, machine, lifetime, layout):
    """Makes tarn-run's folder ready for the machine (a Staged)."""
    work = lifetime.folder()
    drive, temp = os.path.join(work, "d"), os.path.join(work, "tmp")
    os.mkdir(drive)
    os.mkdir(temp)
    request = fill_d_drive(options, drive, layout, machine)
    fields = trq.read_request(request, layout)
    ours = fields is not None and trq.ours(fields["CommandString"])
    keys = keys_ahead(options, request, fields)

    # The machine's C: is a disk filled straight from what DOS can hold
    # of the folder, by the list of the survey, and DOS's changes come
    # back from that disk, read in place, against the survey's manifest.
    c_drive = os.path.join(work, "c")
    try:
        manifest = user_folder.survey(options.mount, machine.reserved_names())
        user_folder.check_limits(manifest, machine, options.mount)
    except user_folder.FolderError as error:
        raise Stop("usage", str(error))
    os.mkdir(c_drive)
    c_list = os.path.join(work, "c-list.json")
    user_folder.write_list(manifest, c_list)
    say(left_out_names.lines(manifest.left_out, options.list_left_out))
    try:
        toolchains = Toolchains(options.tools, machine, work)
    except user_folder.FolderError as error:
        manifest.close()
        raise Stop("usage", str(error))
    live = LiveOutput(options, fields, machine, work, drive) if can_stream(options, fields, machine) else None
    batch = d_drive.batch(keys, live.batch_line if live else "", bool(options.env) or options.request is None)
    return Staged(work, drive, temp, c_drive, c_list, request, fields, ours, keys, manifest, live, batch,
                  toolchains)
