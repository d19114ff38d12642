"""The manual's compatibility tables (TARNDOS.TXT, section 13), made from
what the processor suite's runs gave: BUILD_DIR/processors/MACHINE.json,
which run_processors.py writes for each machine it ran on.

A cell of the first table is "yes" only when every row ran on that machine
and passed; "part" with note numbers when a row failed or could not run
there; "no" with a note when the command processor did not run there even
when a shell started it; "-" when it is part of another DOS.  The notes
are the results' own reasons.  The second table gives the exit status that
the helper's process ended with in the exit-status row.

Both the printing of the section (processor_table.py --manual) and the
release check of the manual against it (tests/release/check_manual.py)
use these functions; a machine without a results file is left out of the
check, and so is a processor that its machine's run did not try (its file
was not there): a build that ran the suite on some machines, with some of
the files, checks the cells of those runs."""

import json
import os
import re
import textwrap

import dosmachine as machines
from processors import PROCESSORS
from run_processors import ROWS

WIDTH = 78
STATUS_HEAD = ("Exit status", "after 7")
LEGEND = [
    ("yes", ["every row below ran on that DOS and passed:"] + ["- " + row.shown for row in ROWS]),
    ("part", ["some rows failed there, or could not run there; the notes below say which and why."]),
    ("no", ["the command processor did not run there, not even started from the DOS prompt; the note says "
            "why."]),
    ("-", ["the command processor is part of another DOS."]),
]


def label(machine):
    return machine.family + ("" if not machine.real_kernel else " V86" if machine.cpu_mode == "V86" else " real")


def results(build):
    """[(machine, its results)] for the machines that have a results file,
    in the catalogue's order, and the names of those that have none."""
    found, missing = [], []
    for machine in machines.catalogue(build):
        try:
            with open(os.path.join(build, "processors", machine.name + ".json")) as f:
                found.append((machine, json.load(f)))
        except OSError:
            missing.append(machine.name)
    return found, missing


def sentence(text, start=True):
    """text as a sentence of its own (start) or the end of one."""
    text = text.strip()
    return (text[0].upper() if start else text[0]) + text[1:] + ("" if text.endswith(".") else ".")


def cell(entry):
    """The processor's word on one machine and the texts of its notes."""
    if not entry["there"]:
        return "-", []
    if entry["ran"] is False:
        return "no", ["Does not run there, not even from the DOS prompt: %s" % sentence(entry["why_not"], False)]
    if entry["ran"] is None:
        return "part", ["Not tried: %s" % sentence(entry["why_not"], False)]
    groups = {}
    for row in ROWS:
        word, why = entry["rows"].get(row.title, ["not run", "the results hold no such row"])
        if word != "pass":
            kind = "Not tried" if word == "not run" else "Fails"
            groups.setdefault((kind, why), []).append(row.shown)
    if not groups:
        return "yes", []
    return "part", ["%s: %s. %s" % (kind, "; ".join(shown), sentence(why)) for (kind, why), shown in groups.items()]


def untried(result):
    """[(processor, why)] of the processors that the run did not try: its
    file was not there ("ran" None), or the results hold nothing of it."""
    found = []
    for processor in PROCESSORS:
        entry = result.get(processor.title)
        if entry is None:
            found.append((processor, "the run holds no result for it"))
        elif entry["there"] and entry["ran"] is None:
            found.append((processor, entry["why_not"]))
    return found


def status(entry):
    return "-" if entry.get("status") is None else str(entry["status"])


def grid(head_label, lines):
    """A table: head_label and the processors' heads over the columns, then
    (label, cells) lines."""
    heads = [(head_label[i],) + tuple(p.head[i] for p in PROCESSORS) for i in (0, 1)]
    rows = heads + [(name,) + tuple(cells) for name, cells in lines]
    widths = [max(len(row[i]) for row in rows) + 2 for i in range(len(rows[0]))]
    return ["".join(text.ljust(w) for text, w in zip(row, widths)).rstrip() for row in rows]


def wrapped(lead, text, indent):
    return textwrap.wrap(text, WIDTH, initial_indent=lead.ljust(indent), subsequent_indent=" " * indent)


def legend():
    lines = []
    for word, texts in LEGEND:
        lines += wrapped(word, texts[0], 6)
        for text in texts[1:]:
            lines += textwrap.wrap(text, WIDTH, initial_indent=" " * 8, subsequent_indent=" " * 10)
    return lines


def cells(result):
    """[(processor, its entry or None, its word, its notes' texts)]."""
    found = []
    for processor in PROCESSORS:
        entry = result.get(processor.title)
        word, texts = cell(entry) if entry else ("part", ["Not tried: the run holds no result for it."])
        found.append((processor, entry, word, texts))
    return found


def section(found):
    """The lines of the manual's tables, legend and notes from the results
    of these machines."""
    notes, table, statuses = [], [], []
    for machine, result in found:
        words = []
        for _, _, word, texts in cells(result):
            notes += [text for text in texts if text not in notes]
            numbers = ",".join(str(n) for n in sorted(notes.index(text) + 1 for text in texts))
            words.append(word + (" " + numbers if numbers else ""))
        table.append((label(machine), words))
        statuses.append((label(machine), [status(entry or {}) for _, entry, _, _ in cells(result)]))
    lines = grid(("", ""), table) + [""] + legend() + [""]
    for number, text in enumerate(notes, 1):
        lines += wrapped("[%d]" % number, text, 5)
    return lines + [""] + grid(STATUS_HEAD, statuses)


def split(line):
    return re.split(r"\s{2,}", line.strip())


def parse_grid(lines, head):
    """{label: cells} of the table whose two head lines, cut at runs of
    blanks, are head's; or None."""
    want = [split(line) for line in head]
    for at in range(len(lines) - 1):
        if [split(line) for line in lines[at:at + 2]] == want:
            table = {}
            for line in lines[at + 2:]:
                if not line.strip():
                    break
                name, *words = split(line)
                table[name] = words
            return table
    return None


def parse_notes(lines):
    """{number: text} of the manual's notes, a note's lines joined."""
    notes, number = {}, None
    for line in lines:
        start = re.match(r"\[(\d+)\]\s+(.*)", line.strip())
        if start:
            number = int(start.group(1))
            notes[number] = start.group(2)
        elif line.strip() and number is not None:
            notes[number] += " " + line.strip()
        else:
            number = None
    return notes


def problems(manual, found):
    """Where the manual's tables (manual: its lines) differ from what the
    runs of these machines gave, in the cells that they tried."""
    shown = parse_grid(manual, grid(("", ""), []))
    shown_status = parse_grid(manual, grid(STATUS_HEAD, []))
    if shown is None or shown_status is None:
        return ["the manual lacks the compatibility table or the exit-status table under it"]
    stripped = [line.strip() for line in manual]
    faults = ["the compatibility table's legend lacks the line %r" % line.strip()
              for line in legend() if line.strip() not in stripped]
    notes = parse_notes(manual)
    for machine, result in found:
        name = label(machine)
        if name not in shown or name not in shown_status:
            faults.append("the compatibility tables have no line for %s" % name)
            continue
        skipped = [processor for processor, _ in untried(result)]
        for (processor, entry, word, texts), got, got_status in zip(cells(result), shown[name], shown_status[name]):
            if processor in skipped:
                continue
            got_word, _, numbers = got.partition(" ")
            got_texts = [notes.get(int(n), "(no note %s)" % n) for n in numbers.split(",") if n.isdigit()]
            if got_word != word or sorted(got_texts) != sorted(texts):
                faults.append("%s on %s: the manual says %r (%s), the run gave %r (%s)"
                              % (processor.title, name, got, " ".join(got_texts), word, " ".join(texts)))
            if got_status != status(entry or {}):
                faults.append("%s on %s: the manual gives the exit status %s, the run %s"
                              % (processor.title, name, got_status, status(entry or {})))
    return faults
