#!/usr/bin/env python3
"""Random requests in DOS: TRQ files mutated from valid ones, each run
through TARNDOS.COM on a DOS machine.

    random_requests.py BUILD_DIR [--machine NAME] [--seed N] [--rows N]
                       [--rows-per-boot N] [--row I]... [--keep DIR]

Row I of seed N is always the same file: its random numbers come from
"N:I" alone, so --row I reruns it by itself.  Each row starts from a valid
request written by `trq make` (texts of any length up to the field's
longest, any numbers, the listing flag now and then) and may then get byte
flips in the header and the numbers, in CommandString and TrqFile, junk
after the NUL of any text, a cut or a lengthened file, a field filled to
its end without a NUL, a wrong DataLength or signature.  Paths are chosen,
not flipped: each names something inside the row's folder C:\\R\\NNN (as
an absolute, relative or lower-case path, or one padded to its longest
with ".\\"), a missing drive or folder, or nothing; so no request can point
the output or the batch file at any file outside its own folder.  The
command processor is RECORD.COM (tests/dos/tools), a copy of it in the
row's folder, or a program that does not exist: the command itself never
runs.

Each row, in one boot of many rows of the machine (tools/tarn-run/dosmachine:
DOSBox, the default, or a real DOS), the helper and the tools on a
drive of their own, the machine's first folder drive (D:); "T:" in the
paths below is that drive:

    C: / CD \\R\\NNN / CLS       the row's folder current, a clean screen
    KEYS ~~                   two Enters waiting, so no pause can hang
    T:\\TARNDOS REQ.TRQ
    @RC / SCRDUMP / KEYLEFT   status, screen, the keys no pause took

The host then checks each row against `trq show` (whether the loader
accepts the file, and its message if not; and, since trq shares the
helper's checks, that it accepts each request as made and rejects each
fault that always is one) and what the request asked for:

    rejected     status 1, the loader's message and the prompt on the
                 screen, one key taken, nothing written
    ran          status 7 (RECORD's, from RCODE): the output file where
                 OutputFile names it holds the echo lines and RECORD's
                 report (tail " /c BatchFile", the target folder, NUL as
                 input, handle 2 shared, the batch file's bytes)
    no output    status 0, the output file could not be opened: its
                 message on the screen, no file written
    run failed   status 0, the output file holds the echo lines and the
                 message of the step that failed (the directory, the batch
                 file, the command processor), then the prompt when
                 ShowData is set

and in every case: the TRQ file unchanged, no file in the row's folder but
the ones the outcome allows, the outcome one that the request's paths
allow, the keys taken those the pauses need; and after each boot no file
outside the rows' folders changed.  A row has ended once KEYLEFT's line
is whole.  A boot that stops (at its time limit, or as DOS restarts) in
a row after others ended says only that the machine is slow: that row
runs again from its folder as made, first in the next boot.  A row that
stops the boot it starts, with the boot's whole time to itself, has not
ended: it is checked as such, and the rows after it go on in a new boot,
until three rows have not ended.  Counts per outcome, then "N passed, M
failed".  Exit status 77 (skipped), with one line saying why, when the
machine cannot run here.
"""

import argparse
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
import dosmachine as machines
import suite
from dosmachine import trq_file
from dosmachine.files import read
RCODE = 7  # RECORD's exit status: a status of 7 means the processor ran
TOOLS = ["KEYS.COM", "KEYLEFT.COM", "SCRDUMP.COM", "RECORD.COM"]
# The record's layout, from trq (main sets them): the trq_file.Layout, the
# file's size, everything before the first text (the command), and each
# field's name in trq make's options.
LAYOUT = FILE_SIZE = HEADER_AND_NUMBERS = TRQ_NAME = None


def load_layout(trq):
    global LAYOUT, FILE_SIZE, HEADER_AND_NUMBERS, TRQ_NAME
    LAYOUT = trq_file.Layout(trq)
    FILE_SIZE = LAYOUT.size
    HEADER_AND_NUMBERS = LAYOUT.fields["CommandString"][0]
    TRQ_NAME = {field: option[2:] for field, option in LAYOUT.options.items()}


def in_record_order(fields):
    return sorted(fields, key=lambda field: LAYOUT.fields[field][0])


# ---------------------------------------------------------------- requests

NAME_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-$!#~"
ROW_FILES = {"REQ.TRQ", "REC.COM", "SUB", "NOSUCH"}
DEVICES = {"CON", "NUL", "PRN", "AUX", "CLOCK$"} | {"%s%d" % (d, n) for d in ("COM", "LPT") for n in range(1, 10)}


def dos_name(rng):
    """A short DOS file name that is none of the row's own and names no
    device (a device name is one whatever its extension)."""
    while True:
        base = "".join(rng.choice(NAME_CHARS) for _ in range(rng.randint(1, 8)))
        ext = "".join(rng.choice(NAME_CHARS) for _ in range(rng.randint(0, 3)))
        name = base + ("." + ext if ext else "")
        if name not in ROW_FILES and base not in DEVICES:
            return name


def padded(prefix, tail, rng):
    """prefix\\.\\.\\...\\tail at the field's longest (260 characters) or
    near it: the same place, spelled long."""
    length = rng.choice([260, 259, rng.randint(60, 120)])
    path = prefix
    while len(path) + 2 + 1 + len(tail) <= length:
        path += "\\."
    return path + "\\" + tail


class Place:
    """A path text and where it leads: rel, a path inside the row's folder
    taken from base ("start": the row's folder; "target": the target
    folder), or None for nowhere. sure is False for the long spellings:
    DOSBox refuses paths over 80 characters, DOS takes them."""

    def __init__(self, text, rel, base="start", sure=True):
        self.text, self.rel, self.base, self.sure = text, rel, base, sure


def pick(rng, good, bad):
    """Mostly a place that works, so that most accepted requests run."""
    return rng.choice(good if rng.random() < 0.8 else bad)


def target_directory(rng, row):
    r = "C:\\R\\" + row
    return pick(rng, [
        Place(r, ""), Place(r + "\\", ""), Place(r.lower(), ""), Place(r + "\\SUB", "SUB"),
        Place(r + "\\SUB\\", "SUB"), Place("SUB", "SUB"), Place("SUB\\", "SUB"), Place("", ""),
        Place("C:", ""), Place(".", ""), Place(padded(r, "SUB", rng), "SUB", sure=False),
    ], [
        Place("Q:\\", None), Place("Q:", None), Place("1:\\X", None), Place(r + "\\NOSUCH", None),
        Place("NOSUCH\\", None),
    ])


def file_place(rng, row, name, base):
    """A file path for OutputFile (base "start") or BatchFile ("target")."""
    r = "C:\\R\\" + row
    return pick(rng, [
        Place(r + "\\" + name, name), Place(r + "\\SUB\\" + name, "SUB/" + name),
        Place((r + "\\" + name).lower(), name), Place(name, name, base), Place(name.lower(), name, base),
        Place("SUB\\" + name, "SUB/" + name, base), Place(padded(r, name, rng), name, sure=False),
    ], [
        Place("Q:\\" + name, None), Place(r + "\\NOSUCH\\" + name, None), Place("NOSUCH\\" + name, None),
        Place("", None), Place(r + "\\SUB", None),
    ])


def command_processor(rng, row, tools):
    """RECORD or a program that is not there; never anything on PATH.  tools
    is the letter of the tools' drive."""
    r = "C:\\R\\" + row
    return pick(rng, [
        Place(tools + ":\\RECORD.COM", "T"), Place(tools.lower() + ":\\record.com", "T"),
        Place(tools + ":\\RECORD", "T"), Place(r + "\\REC.COM", "REC.COM"), Place("REC.COM", "REC.COM", "target"),
        Place("REC", "REC.COM", "target"),
    ], [
        Place("Q:\\RECORD.COM", None), Place(tools + ":\\NOSUCH.COM", None), Place("NOSUCH", None), Place("", None),
        Place(r + "\\NOSUCH\\REC.COM", None),
    ])


def command_string(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return "ECHO hello", []
    if kind == 1:
        return "", []
    if kind == 2:
        return "ECHO " + "".join(chr(rng.randint(0x21, 0x7E)) for _ in range(rng.randint(1, 60))), []
    if kind == 3:
        return "DIR\r\nECHO %1 | MORE > X\x1a\n", []
    if kind == 4:
        return "".join(chr(rng.randint(1, 0xFF)) for _ in range(rng.randint(1, 256))), []
    return "ECHO long", ["--max", "command"]


class Row:
    def __init__(self, seed, index, tools):
        self.index = index
        self.name = "%03d" % index
        rng = random.Random("%d:%d" % (seed, index))
        self.places = {
            "TargetDirectory": target_directory(rng, self.name),
            "CommandProcessor": command_processor(rng, self.name, tools),
        }
        output_name = dos_name(rng)
        batch_name = dos_name(rng)
        while batch_name == output_name:
            batch_name = dos_name(rng)
        self.places["OutputFile"] = file_place(rng, self.name, output_name, "start")
        self.places["BatchFile"] = file_place(rng, self.name, batch_name, "target")

        command, options = command_string(rng)
        trq_path = rng.choice(["C:\\R\\%s\\REQ.TRQ" % self.name, "", "X" * 260, "REQ.TRQ"])
        texts = {"CommandString": command, "TrqFile": trq_path}
        texts.update({field: place.text for field, place in self.places.items()})
        # Every text of the request is one the row sets.
        self.text_fields = in_record_order(texts)
        for field, text in texts.items():
            options += ["--" + TRQ_NAME[field], trq_file.escape(text)]
        options += ["--format", str(rng.randrange(256)), "--system-type", str(rng.randint(-32768, 32767)),
                    "--system-ui", str(rng.randint(-32768, 32767)),
                    "--operating-mode", str(rng.randint(-2**31, 2**31 - 1)),
                    "--header-tail-byte", str(rng.randrange(256)),
                    "--show-data", str(rng.choice([0, 0, 0, 1, 256, 65535]))]
        self.mutations = []
        # What the loader must say, whatever trq show says (it shares the
        # helper's checks): "accept" for the request as made, "reject" for a
        # fault that always is one, None where a flip decides.
        self.must = "accept"
        # Faults put in through trq make.
        fault = rng.randrange(20)
        if fault == 0:
            field = rng.choice(self.text_fields)
            if field == "CommandString" and "--max" in options:
                options.remove("--max")
                options.remove("command")
            options += ["--fill", TRQ_NAME[field]]
            self.mutations.append("fill " + field)
        elif fault == 1:
            length = rng.choice([1573, 1571, 0, 67108, rng.randrange(2**32)])
            options += ["--data-length", str(length)]
            self.mutations.append("DataLength %d" % length)
        elif fault == 2:
            signature = "%016x" % rng.randrange(2**64)
            options += ["--signature", signature]
            self.mutations.append("signature " + signature)
        elif fault == 3:
            # Right in the low 16 bits of DataLength and of the file's length.
            options += ["--data-length", "67108", "--size", "67185"]
            self.mutations.append("DataLength 1572 + 65536 and a file to match")
        if self.mutations:
            self.must = "reject"
        self.options = options
        self.byte_mutations = rng.choice([[], [], [], [], ["flip-header"], ["flip-text"], ["junk-after-nul"],
                                          ["cut"], ["lengthen"], ["flip-header", "junk-after-nul"],
                                          ["flip-text", "flip-text"]])
        self.byte_rng = random.Random("%d:%d:bytes" % (seed, index))

    def mutate(self, data):
        data = bytearray(data)
        rng = self.byte_rng
        for kind in self.byte_mutations:
            if kind in ("flip-header", "flip-text"):
                self.must = None
            elif kind in ("cut", "lengthen"):
                self.must = "reject"
            if kind == "flip-header":
                for _ in range(rng.randint(1, 3)):
                    at = rng.randrange(HEADER_AND_NUMBERS)
                    data[at] ^= rng.randint(1, 255)
                    self.mutations.append("flip byte %d" % at)
            elif kind == "flip-text":
                # Only where a flip cannot make a path: the command and TrqFile.
                field = rng.choice(["CommandString", "TrqFile"])
                start, size = LAYOUT.fields[field]
                at = start + rng.randrange(size)
                data[at] ^= rng.randint(1, 255)
                self.mutations.append("flip byte %d (%s)" % (at, field))
            elif kind == "junk-after-nul":
                field = rng.choice(self.text_fields)
                start, size = LAYOUT.fields[field]
                nul = data.index(0, start, start + size) if 0 in data[start:start + size] else start + size
                for at in range(nul + 1, start + size):
                    data[at] = rng.randrange(256)
                self.mutations.append("junk after the NUL of " + field)
            elif kind == "cut":
                length = rng.choice([0, 76, 77, FILE_SIZE - 1, rng.randrange(FILE_SIZE)])
                del data[length:]
                self.mutations.append("cut to %d bytes" % length)
            elif kind == "lengthen":
                extra = rng.choice([1, 2, rng.randint(1, 300)])
                data += bytes(rng.randrange(256) for _ in range(extra))
                self.mutations.append("lengthened by %d bytes" % extra)
        return bytes(data)


# ---------------------------------------------------------------- checking

def text_mode(text):
    return text.replace(b"\n", b"\r\n")


def show_verdict(trq, folder):
    """`trq show` on the row's file, as the helper is given it: None when
    accepted, else the loader's message line."""
    shown = subprocess.run([trq, "show", "REQ.TRQ"], cwd=folder, capture_output=True)
    if shown.returncode == 0:
        return None
    lines = shown.stdout.split(b"\n")
    return lines[lines.index(b"Rejected: the helper would print") + 1]


def folder_files(folder):
    """Every file under folder: upper-case path relative to it -> bytes."""
    found = {}
    for where, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(where, name)
            found[os.path.relpath(path, folder).upper()] = open(path, "rb").read()
    return found


def snapshot(top, skip):
    digests = {}
    for where, dirs, names in os.walk(top):
        dirs[:] = [d for d in dirs if os.path.join(where, d) not in skip]
        for name in names:
            path = os.path.join(where, name)
            if path not in skip:
                digests[path] = hashlib.sha256(open(path, "rb").read()).hexdigest()
    return digests


def stages(row):
    """The outcomes the request's paths allow, in the runner's order."""
    places = row.places
    target = places["TargetDirectory"]
    allowed = set()

    def resolve(place):
        if place.rel is None:
            return None
        if place.base == "target" and target.rel:
            return target.rel + "/" + place.rel
        return place.rel

    steps = [("no output", places["OutputFile"].rel is not None, places["OutputFile"].sure),
             ("run failed: directory", target.rel is not None, target.sure)]
    # A batch file that DOS would load as a program is refused unopened.
    steps.append(("run failed: batch name", not places["BatchFile"].text.upper().endswith((".COM", ".EXE")), True))
    batch = resolve(places["BatchFile"])
    batch_ok = batch is not None and batch.count("/") <= 1  # no SUB inside SUB
    steps.append(("run failed: batch file", batch_ok, places["BatchFile"].sure))
    processor = places["CommandProcessor"]
    processor_ok = processor.rel == "T" or (processor.rel == "REC.COM" and resolve(processor) == "REC.COM")
    # DOS takes a command tail of 125 characters at most: " /c " and the
    # batch file's path as written (Error 7 beyond).
    processor_ok = processor_ok and len(places["BatchFile"].text) + 4 <= 125
    steps.append(("run failed: processor", processor_ok, True))
    for outcome, ok, sure in steps:
        if not ok or not sure:
            allowed.add(outcome)
        if not ok:
            return allowed, batch
    allowed.add("ran")
    return allowed, batch


RUNNER_MESSAGES = [
    ("run failed: directory", rb"System Error : Cannot change directory to (.*)\r\n"),
    ("run failed: batch name", rb"System Error : Batch file (.*) ends in \.COM or \.EXE\r\n"),
    ("run failed: batch file", rb"System Error : Cannot create batch file (.*) : Error -?\d+\r\n"),
    ("run failed: batch write", rb"System Error : Cannot write to batch file (.*) : Error -?\d+\r\n"),
    ("run failed: processor", rb"System Error : Unable to run command processor (.*) : Error -?\d+\r\n"),
]
PROMPT = b"\r\nPress ENTER to continue\r\n"


def check_row(row, data, after, status, screen, keys_left, verdict):
    """(outcome, list of problems) for one row; keys_left is None for a
    row that did not end."""
    problems = []
    files = dict(after)
    if files.pop("REQ.TRQ", None) != data:
        problems.append("the TRQ file changed")
    files.pop("REC.COM", None)
    if keys_left is None:
        return "no result (hang or crash)", problems + ["the boot ended before the row did"]
    if status is None:
        return "no exit status", problems + ["no exit status, though the row ended"]
    screen_lines = [line.rstrip(b"\r") for line in screen.split(b"\n")]
    show_data = len(data) == FILE_SIZE and LAYOUT.number(data, "ShowData") != 0

    if row.must == "accept" and verdict is not None:
        problems.append("trq show rejects a request that is valid as made: %r" % verdict)
    if row.must == "reject" and verdict is None:
        problems.append("trq show accepts a request with a fault that always is one")
    if verdict is not None:
        outcome = "rejected" if status == 1 else "not rejected"
        if status != 1:
            problems.append("status %d for a file the loader rejects" % status)
        if verdict not in screen_lines:
            problems.append("no %r on the screen" % verdict)
        if b"Press ENTER to continue" not in screen_lines:
            problems.append("no prompt on the screen")
        if keys_left != 1:
            problems.append("%d of 2 keys left, want 1" % keys_left)
        if files:
            problems.append("files written: %s" % sorted(files))
        return outcome, problems

    allowed, batch_rel = stages(row)
    output_rel = row.places["OutputFile"].rel
    output = files.pop(output_rel.upper(), None) if output_rel else None
    batch = files.pop(batch_rel.upper(), None) if batch_rel else None
    if files:
        problems.append("files the request did not name: %s" % sorted(files))
    keys_taken = show_data
    echo = (b"> cd " + text_mode(LAYOUT.text(data, "TargetDirectory")) + b"\r\n> " +
            text_mode(LAYOUT.text(data, "CommandString")) + b"\r\n\r\n")
    batch_line = text_mode(LAYOUT.text(data, "CommandString") + b"\n")

    if status == RCODE:
        outcome = "ran"
        report = (b"TAIL:[ /c " + LAYOUT.text(data, "BatchFile") + b"]\r\n" +
                  b"DIR:" + ("C:\\R\\" + row.name).encode() +
                  (b"\\SUB" if row.places["TargetDirectory"].rel == "SUB" else b"") + b"\r\n" +
                  b"STDIN:NUL\r\nSTDERR:to-stderr\r\nBATCH:" + batch_line)
        if output != echo + report:
            problems.append("output file %r, want %r" % (output, echo + report))
        if batch != batch_line:
            problems.append("batch file %r, want %r" % (batch, batch_line))
    elif status == 0 and output is None:
        outcome = "no output"
        keys_taken += show_data
        # Anywhere in a line: MS-DOS ends a write to the console at a Ctrl-Z,
        # so the line feed after one in an echoed command never shows.
        if not any(b"System Error : Unable to open output file " in line for line in screen_lines):
            problems.append("no output file message on the screen")
        if batch is not None:
            problems.append("a batch file without an output file")
    elif status == 0:
        outcome = "run failed: ?"
        for name, pattern in RUNNER_MESSAGES:
            match = re.fullmatch(re.escape(echo) + pattern + (re.escape(PROMPT) if show_data else b""), output,
                                 re.DOTALL)
            if match:
                outcome = name
                break
        if outcome == "run failed: ?":
            problems.append("output file %r: not the echo lines and one message" % output)
        elif outcome == "run failed: directory":
            shown = match.group(1)
            loaded = LAYOUT.text(data, "TargetDirectory")
            if shown not in (loaded, loaded[:-1]):
                problems.append("the message shows %r for %r" % (shown, loaded))
        elif outcome != "run failed: batch write":
            field = "CommandProcessor" if outcome == "run failed: processor" else "BatchFile"
            if match.group(1) != LAYOUT.text(data, field):
                problems.append("the message shows %r, not the %s" % (match.group(1), field))
        if outcome == "run failed: processor" and batch != batch_line:
            problems.append("batch file %r, want %r" % (batch, batch_line))
        if outcome in ("run failed: directory", "run failed: batch name", "run failed: batch file") \
                and batch is not None:
            problems.append("a batch file after the run failed before it")
    else:
        outcome = "unexpected status"
        problems.append("status %d" % status)

    if outcome not in allowed and not outcome.endswith("?") and outcome != "unexpected status":
        problems.append("%s, but the request's paths allow only %s" % (outcome, sorted(allowed)))
    if keys_left != 2 - keys_taken:
        problems.append("%d of 2 keys left, want %d" % (keys_left, 2 - keys_taken))
    return outcome, problems


# ---------------------------------------------------------------- running

def keys_left(tdir, row):
    """How many Enters KEYLEFT found left in the row, or None when its
    line is not whole: the boot ended before the row did (KEYLEFT, the
    row's last step, makes its file first and writes the line after)."""
    keys = read(os.path.join(tdir, "RES", row.name + ".KEY"))
    if keys is None or not keys.endswith(b"\r\n"):
        return None
    return keys.count(b"~")


def lay_out_row(folder, build, data=None):
    """The row's folder as the row starts: an empty SUB, REC.COM and,
    given data, REQ.TRQ; whatever a stopped run of the row left goes."""
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(os.path.join(folder, "SUB"))
    shutil.copy(os.path.join(build, "dos-tools", "RECORD.COM"), os.path.join(folder, "REC.COM"))
    if data is not None:
        open(os.path.join(folder, "REQ.TRQ"), "wb").write(data)


def run_boot(machine, tools, rows, cdir, tdir, timeout):
    """One boot for the rows; whether it ran to its end."""
    lines = ["@ECHO OFF", "SET RCODE=%d" % RCODE]
    for row in rows:
        lines += ["C:", "CD \\R\\" + row.name, "CLS", "{T}:\\KEYS ~~", "{T}:\\TARNDOS REQ.TRQ",
                  "@RC {T}:\\RES\\%s.RC" % row.name, "{T}:\\SCRDUMP {T}:\\RES\\%s.SCR" % row.name,
                  "{T}:\\KEYLEFT {T}:\\RES\\%s.KEY" % row.name]
    lines = [line.replace("{T}", tools) for line in lines]
    return machine.run(cdir, lines, folders={tools: tdir}, timeout=timeout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--machine", choices=machines.NAMES, default=machines.NAMES[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--rows", type=int, default=400)
    parser.add_argument("--rows-per-boot", type=int, default=100)
    parser.add_argument("--row", type=int, action="append", help="run only this row (repeatable)")
    parser.add_argument("--keep", help="leave the DOS drives in this folder (new or empty)")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    try:
        machine = machines.get(args.machine, build, suite.sandboxed())
    except machines.Unavailable as why:
        print("%s: skipped: %s" % (args.machine, why))
        return 77
    tools = machine.folder_drives[0]
    trq = os.path.join(build, "trq")
    load_layout(trq)
    if args.keep and os.path.isdir(args.keep) and os.listdir(args.keep):
        print("random requests: --keep wants a new or empty folder, not %s" % args.keep, file=sys.stderr)
        return 2
    work = args.keep or tempfile.mkdtemp(prefix="dos-random-")
    cdir, tdir = os.path.join(work, "c"), os.path.join(work, "t")
    os.makedirs(os.path.join(cdir, "R"))
    os.makedirs(os.path.join(tdir, "RES"))
    shutil.copy(os.path.join(build, "TARNDOS.COM"), tdir)
    for tool in TOOLS:
        shutil.copy(os.path.join(build, "dos-tools", tool), tdir)
    # Files outside every row's folder, which no row may touch.
    for path in [os.path.join(cdir, "KEEP.TXT"), os.path.join(cdir, "R", "KEEP.TXT")]:
        open(path, "w").write("not to be touched\r\n")

    indices = args.row or range(args.rows)
    print("random requests on %s: seed %d, %d rows, in %s" % (args.machine, args.seed, len(indices), work))
    rows, files, verdicts = [], {}, {}
    for index in indices:
        row = Row(args.seed, index, tools)
        folder = os.path.join(cdir, "R", row.name)
        lay_out_row(folder, build)
        path = os.path.join(folder, "REQ.TRQ")
        made = subprocess.run([trq, "make", "--escapes"] + row.options + [path], capture_output=True, text=True)
        if made.returncode != 0:
            print("row %s: trq make %s failed: %s" % (row.name, row.options, made.stderr), file=sys.stderr)
            return 1
        data = row.mutate(open(path, "rb").read())
        open(path, "wb").write(data)
        files[row.name] = data
        verdicts[row.name] = show_verdict(trq, folder)
        rows.append(row)

    keep_out = {os.path.join(cdir, "R", row.name) for row in rows}
    own = {os.path.join(tdir, "RES")}
    before = snapshot(cdir, keep_out), snapshot(tdir, own)

    outside_changes = []
    pending = list(rows)
    hung, not_run = 0, set()
    # Every boot gets the time of a full one, so that a row first in its
    # boot has that whole time to itself.
    timeout = 60 + 2 * args.rows_per_boot
    while pending:
        boot, pending = pending[:args.rows_per_boot], pending[args.rows_per_boot:]
        result = run_boot(machine, tools, boot, cdir, tdir, timeout)
        ended = 0
        while ended < len(boot) and keys_left(tdir, boot[ended]) is not None:
            ended += 1
        if not result.finished and ended < len(boot):
            stopped = boot[ended]
            if ended:
                # Rows ended before it: the boot's time went to them on a
                # slow (busy) host, not to a row that hangs.
                print("row %s: %s stopped in this row after %d rows ended (%s); it runs again"
                      % (stopped.name, args.machine, ended, result.message))
                for suffix in (".RC", ".SCR", ".KEY"):
                    path = os.path.join(tdir, "RES", stopped.name + suffix)
                    if os.path.exists(path):
                        os.remove(path)
                lay_out_row(os.path.join(cdir, "R", stopped.name), build, files[stopped.name])
                pending = boot[ended:] + pending
            else:
                hung += 1
                print("row %s: %s stopped in this row, the first of its boot: %s"
                      % (stopped.name, args.machine, result.message))
                pending = boot[1:] + pending
                if hung == 3 and pending:
                    print("three rows did not end; the %d rows after them are not run" % len(pending))
                    not_run = {row.name for row in pending}
                    pending = []
        after = snapshot(cdir, keep_out), snapshot(tdir, own)
        for was, now in zip(before, after):
            for path in sorted(set(was) | set(now)):
                if was.get(path) != now.get(path):
                    outside_changes.append(path)
        before = after

    counts, checks = {}, []
    for row in rows:
        what = "row %s (--seed %d --row %d)" % (row.name, args.seed, row.index)
        if row.name in not_run:
            counts["not run"] = counts.get("not run", 0) + 1
            checks.append((what, "not run"))
            continue
        status_text = read(os.path.join(tdir, "RES", row.name + ".RC"))
        status = int(status_text) if status_text and status_text.strip().isdigit() else None
        screen = read(os.path.join(tdir, "RES", row.name + ".SCR")) or b""
        after = folder_files(os.path.join(cdir, "R", row.name))
        outcome, problems = check_row(row, files[row.name], after, status, screen, keys_left(tdir, row),
                                      verdicts[row.name])
        counts[outcome] = counts.get(outcome, 0) + 1
        if problems:
            problems = [outcome, "request: " + " ".join(row.options),
                        "mutations: " + (", ".join(row.mutations) or "none")] + problems
        checks.append((what, problems))
    checks += [("nothing changed outside the rows' folders: %s" % path, "changed") for path in outside_changes]
    for outcome in sorted(counts):
        print("%-24s %d" % (outcome, counts[outcome]))
    return suite.report(checks, work, bool(args.keep), quiet=True)


if __name__ == "__main__":
    sys.exit(main())
