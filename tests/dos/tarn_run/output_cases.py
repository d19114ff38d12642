#!/usr/bin/env python3
"""tarn-run's output in blocks, in-process: what it prints of an output
file, as it is written and at the end, and what it says where the two
differ, with blocks of a few bytes so that every CR LF falls across a
block's end somewhere; and the output's limit. No DOS machine runs.

    output_cases.py"""

import contextlib
import io
import os
import sys
import tempfile

from tarnrun import output_file
from tarnrun.command_line import Options
from tarnrun.live_output import LiveOutput, OutputLimitPassed
from tarnrun.output_file import OutputFile
from tarnrun.helper_output import Output, utf8, utf8_blocks

import suite

FIELDS = {"CommandString": b"ECHO hi", "TargetDirectory": b"C:\\", "OutputFile": b"D:\\TARN.OUT"}
# The helper's echo lines, as it writes them first into the file.
WRITTEN = b"> cd C:\\\r\n> ECHO hi\r\n\r\n"
SHOWN = "> cd C:\\\n> ECHO hi\n\n"
TEXT = b"a\r\nb\rc\x82\r\n\r\n\r"  # CR LF, a lone CR, code page 437, a CR at the end


class DosBox:
    """The machine as LiveOutput asks it: DOSBox, whose D: is a folder."""
    real_kernel = False


def printed(chunks, final, only_output=False, raw=False):
    """LiveOutput fed chunks, one after the other, as the file grows in D:,
    then finished against the file holding final: what it printed and
    said on standard error."""
    options = Options(only_output=only_output, raw=raw)
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "TARN.OUT")
        live = LiveOutput(options, FIELDS, DosBox, work, work)
        out, err = io.BytesIO(), io.StringIO()
        with open(path, "wb") as file:
            for chunk in chunks:
                file.write(chunk)
                file.flush()
                live.take(out)
        with open(path, "wb") as file:
            file.write(final)
        output = Output(OutputFile.opened(path), FIELDS)
        with contextlib.redirect_stderr(err):
            live.finish(output, only_output, out)
        output.file.close()
        live.spool.close()
        return out.getvalue(), err.getvalue()


MORE = "tarn-run: the output file holds more than was shown as the command ran; the file's rest followed\n"
LESS = "tarn-run: the output file holds less than was shown as the command ran; --no-stream prints the file's account alone\n"
OTHER = "tarn-run: the output file is not what was shown as the command ran; --no-stream prints the file's account alone\n"

# (what, chunks as the file grew, the file at the end, options, printed, said)
LIVE = [
    ("the file as it was written, the echo lines cut across chunks",
     [WRITTEN[:5], WRITTEN[5:] + TEXT[:4], TEXT[4:]], WRITTEN + TEXT, {}, SHOWN + utf8(TEXT).decode(), ""),
    ("more than was written as it ran", [WRITTEN + b"a\r"], WRITTEN + b"a\r\nb\r\n", {}, SHOWN + "a\nb\n", MORE),
    ("less than was written as it ran", [WRITTEN + b"a\r\nb\r\n"], WRITTEN + b"a\r\n", {}, SHOWN + "a\nb\n", LESS),
    ("no file at all", [WRITTEN + b"a\r\n"], b"", {}, SHOWN + "a\n", LESS),
    ("something else", [WRITTEN + b"abc\r\n"], WRITTEN + b"xyz\r\n", {}, SHOWN + "abc\n", OTHER),
    ("echo lines the command wrote over", [WRITTEN + b"a\r\n"], b"> cd D:\\\r\n" + b"a" * 40, {},
     SHOWN + "a\n", OTHER),
    ("no echo lines: all is the body", [b"plain\r\n"], b"plain\r\nmore\r\n", {}, "plain\nmore\n", MORE),
    ("--only-output", [WRITTEN + TEXT], WRITTEN + TEXT, {"only_output": True}, utf8(TEXT).decode(), ""),
    ("--raw", [WRITTEN + b"a\r"], WRITTEN + b"a\r\n", {"raw": True}, (WRITTEN + b"a\r\n").decode(), MORE),
]


def live_cases():
    problems = []
    for what, chunks, final, options, want, said in LIVE:
        out, err = printed(chunks, final, **options)
        if (out, err) != (want.encode(), said):
            problems.append("%s: printed %r and said %r, not %r and %r" % (what, out, err, want.encode(), said))
    return problems


def at_the_end():
    """The end's printout in blocks is the whole file's, converted."""
    problems = []
    with tempfile.NamedTemporaryFile() as file:
        file.write(WRITTEN + TEXT * 3)
        file.flush()
        output = Output(OutputFile.opened(file.name), FIELDS)
        for only_body, want in [(False, SHOWN.encode() + utf8(TEXT * 3)), (True, utf8(TEXT * 3))]:
            got = b"".join(utf8_blocks(output.printout(only_body)))
            if got != want:
                problems.append("only the body %s: %r, not %r" % (only_body, got, want))
        output.file.close()
    return problems


def past_the_limit():
    """A stream past the limit is printed to the limit, and stops there;
    an output file past it is read to the limit alone."""
    problems = []
    body = b"x" * 62 + b"\r\n"
    data = WRITTEN + body * (output_file.LIMIT // len(body) + 1)
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "TARN.OUT")
        with open(path, "wb") as file:
            file.write(data)
        live = LiveOutput(Options(), FIELDS, DosBox, work, work)
        out = io.BytesIO()
        try:
            live.take(out)
            problems.append("the stream went past the limit")
        except OutputLimitPassed:
            if out.getvalue() != SHOWN.encode() + utf8(data[len(WRITTEN):output_file.LIMIT]):
                problems.append("the stream printed %d bytes, not the limit's" % len(out.getvalue()))
        live.spool.close()
        output = Output(OutputFile.opened(path), FIELDS)
        shown = b"".join(output.printout(True))
        if not output.file.over or shown != data[len(WRITTEN):output_file.LIMIT]:
            problems.append("the file: over %s, %d bytes shown" % (output.file.over, len(shown)))
        output.file.close()
    return problems


def main():
    output_file.BLOCK = 5  # every CR LF falls across a block's end somewhere
    checks = [("as it is written, then the end", live_cases()), ("at the end, in blocks", at_the_end())]
    output_file.BLOCK = 64 << 10
    checks.append(("past the limit", past_the_limit()))
    return suite.report(checks, tempfile.mkdtemp(prefix="output-cases-"), keep=False)


if __name__ == "__main__":
    sys.exit(main())
