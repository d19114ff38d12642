"""What tarn-run prints, and nothing else: a Verdict's lines on standard
error, what the run left on standard output as the verdict says (the
screen or the helper's listing, then the output file or nothing of it),
and the steps' own lines as they come (say). Standard output goes out
through StandardOutput, standard error through StandardError."""

import os
import sys

from dosmachine import files
from . import helper_output as results, helper_screen
from .terminal_text import TerminalFilter, screen_text, shown_lines
from .verdict import NOTHING, PRINT


def say(lines):
    """tarn-run's own lines on standard error, as a step finds them."""
    for line in lines:
        sys.stderr.write("tarn-run: %s\n" % line)
    sys.stderr.flush()


def present(verdict):
    """The verdict's lines on standard error, as they are."""
    if verdict.lines:
        try:
            sys.stderr.write("".join("tarn-run: %s\n" % line for line in verdict.lines))
            sys.stderr.flush()
        except OSError:
            pass


def show(options, left, verdict, out):
    """Prints what the run left (a read_back.Left) on out as the verdict
    says: the screen or the listing, then the output file or nothing of
    it."""
    show_screen(options, left, out, (lambda data: data) if options.raw else results.utf8)
    if verdict.print_output == PRINT:
        show_output(options, left, results.Output(left.output, left.fields), out)
    elif verdict.print_output == NOTHING and left.live:
        left.live.finish(None, options.only_output, out)
    out.flush()


def show_screen(options, left, out, convert):
    """The DOS screen with --screen, or the helper's listing where the
    request shows its data."""
    fields, rows = left.fields, list(left.screen_rows)
    if options.screen:
        # The window as DOS shows it: video memory holds characters only,
        # a control byte among them as its character (raw, as its byte).
        screen = b"".join(row + b"\r\n" for row in rows) if options.raw else \
            b"".join(screen_text(row) + b"\n" for row in rows)
        out.write(b"----- screen -----\n" + screen)
        out.write(b"----- output -----\n")
    elif fields and fields["ShowData"]:
        lines = helper_screen.listing(rows)
        if lines is None:
            sys.stderr.write("tarn-run: the helper's listing is not on the DOS screen\n")
        else:
            out.write(convert(b"".join(line + b"\r\n" for line in lines + [b""])))


def show_output(options, left, output, out):
    """The output file: its body with --only-output, else as the editor
    shows it; where it was shown as it was written, what it holds beyond
    that. It goes out a block at a time."""
    if left.live:
        left.live.finish(output, options.only_output, out)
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
