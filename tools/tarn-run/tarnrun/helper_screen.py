"""The DOS screen as the batch leaves it on D: (SCRDUMP's dump), read by
tarn-run: its rows without tarn-run's own lines, and what the helper's
texts on it say: its listing of the request, its rejection of a request,
the output file it could not open, and what went to the screen instead
of the output file. Every text of the helper's that tarn-run looks for on
the screen is here."""

from .trq_request import EXIT_CODE_LINE, prefix, user_command

HELPER_FAILURE = b"System Error : "
OUTPUT_UNOPENED = HELPER_FAILURE + b"Unable to open output file "
BANNER = b"TARN DOS Command Manager"
SCREEN_WIDTH = 80


def echo_lines(directory, command):
    """The echo lines the helper writes first into the output file; its
    text mode stores every LF as CR LF."""
    return (b"> cd " + directory + b"\n> " + command + b"\n\n").replace(b"\n", b"\r\n")


def screen_rows(data, ours):
    """The screen's rows without tarn-run's lines (the exit-code line under
    the command, the line that quiets the shell above it) and without the
    empty rows at the bottom."""
    rows = data.split(b"\r\n")
    if ours:
        rows = [row for row in rows if row != EXIT_CODE_LINE]
        # tarn-run's lines before the command (the one that quiets the
        # shell, the one that clears the spare variable) are the first of
        # the command in the echo lines ("> ") and in the listing (": "),
        # each on a row of its own; the command's own first line follows.
        for mark in (b"> ", b": "):
            for ahead in (prefix(True), prefix(False)):
                lines = ahead.rstrip(b"\n").split(b"\n")
                at = next((i for i, row in enumerate(rows[:-len(lines)]) if row.endswith(mark + lines[0])
                           and rows[i + 1:i + len(lines)] == lines[1:]), None)
                if at is not None:
                    rows[at:at + len(lines) + 1] = [rows[at][:-len(lines[0])] + rows[at + len(lines)]]
                    break
    while rows and not rows[-1]:
        rows.pop()
    return rows


def left_on_screen(rows, fields):
    """The screen rows after the helper's echo lines that are not the
    helper's own (its pause, its message when the output file would not
    open): what went to the screen instead of the output file."""
    if not fields:
        return []
    head = b"> cd " + fields["TargetDirectory"]
    starts = [i for i, row in enumerate(rows) if row == head[:SCREEN_WIDTH]]
    if not starts:
        return []
    shown = echo_lines(fields["TargetDirectory"], user_command(fields["CommandString"]))
    lines = shown.split(b"\r\n")[:-1]
    end = starts[-1] + sum(max(1, -(-len(line) // SCREEN_WIDTH)) for line in lines)
    return [row for row in rows[end:] if row.strip() and not row.startswith(HELPER_FAILURE)
            and row != b"Press ENTER to continue"]


def listing(rows):
    """The helper's "TRQ File Data:" listing from the screen rows, long
    lines joined again (a full row went on in the next), or None."""
    try:
        start = rows.index(b"TRQ File Data:")
        end = rows.index(b"Press ENTER to continue", start)
    except ValueError:
        return None
    lines = []
    wrapped = False
    for row in rows[start:end]:
        if wrapped:
            lines[-1] += row
        else:
            lines.append(row)
        wrapped = len(row) == SCREEN_WIDTH
    while lines and not lines[-1]:
        lines.pop()
    return lines


def unopened_output(rows):
    """The helper's line on the screen when it could not open the output
    file (a new one, or an existing one it may not write), or None."""
    return next((row for row in rows if row.startswith(OUTPUT_UNOPENED)), None)


def rejection(rows, status):
    """The helper's "System Error : " line when it rejected the request
    (status 1, the line on the screen before any banner), or None."""
    line = next((row for row in rows if row.startswith(HELPER_FAILURE)), None)
    if status == 1 and line is not None and not any(row.startswith(BANNER) for row in rows):
        return line
    return None
