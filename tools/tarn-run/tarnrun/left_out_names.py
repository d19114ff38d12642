"""The lines that name what of the user's folder stayed out of C:, one
for each reason: its first names and how many in all, so that a folder
of many long names does not bury the run's output, or, with
--list-left-out, one line for each name, for a person or a script to go
through."""

from .terminal_text import shown_name

# The names shown for each reason on the short line.
FIRST = 5


def lines(left_out, every=False, drive="C"):
    """left_out holds (host path relative to the folder, why); drive is the
    letter of the drive they stayed out of."""
    reasons = {}
    for rel, why in left_out:
        reasons.setdefault(why, []).append(rel)
    lines = []
    for why, paths in reasons.items():
        # A host name may hold any byte but "/" and NUL: its controls
        # show as \xHH, so that it neither steers a terminal nor breaks
        # the line.
        head = "not on %s: and left as it is (%s): " % (drive, why)
        if every:
            lines += [head + shown_name(path) for path in paths]
        elif len(paths) > FIRST:
            lines.append(head + "%s and %d more, %d in all (--list-left-out names each)"
                         % (", ".join(shown_name(path) for path in paths[:FIRST]), len(paths) - FIRST, len(paths)))
        else:
            lines.append(head + ", ".join(shown_name(path) for path in paths))
    return lines
