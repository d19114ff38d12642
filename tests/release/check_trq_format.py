#!/usr/bin/env python3
"""The TRQ format for host authors: its source against the reference tool,
and the release's TRQFMT.TXT as a DOS text.

    check_trq_format.py SOURCE RELEASED TRQ_TOOL

SOURCE is docs/trqfmt.txt, RELEASED the TRQFMT.TXT that the build makes
from it. Checks that
  - the layout table names the fields at the offsets that `trq show` lists;
  - the example request, the bytes of its dump, is the file that `trq
    make` writes from the example's table of text fields, and `trq show`
    accepts it;
  - TRQFMT.TXT reads as plain text in DOS: CR LF line ends, code page 437,
    at most 78 columns, no tabs, no Markdown (headings with #, `code`,
    **bold**) and no Unix command lines (a trq command, a line continued
    with a backslash, a build/ path), and it says that trq is a Linux tool.

Exit status 0 when all holds, 1 with one line per problem otherwise.
"""

import os
import re
import subprocess
import sys
import tempfile

LAYOUT_ROW = re.compile(r" {4} *(\d+) +(\d+)  \S.*?  ([A-Z][A-Za-z]+) ")
DUMP_ROW = re.compile(r" {4} *(\d+) {4}(?:[A-Z][A-Za-z]+)? +((?:[0-9A-F]{2} )*[0-9A-F]{2}|00 x \d+)$")
# The example's table: "    Field             Text", then one row per field.
EXAMPLE_ROW = re.compile(r" {4}([A-Z][A-Za-z]+) +(\S.*)$")
WIDTH = 78
NOT_DOS = [(re.compile(r"^#"), "a Markdown heading"), (re.compile(r"`"), "a Markdown code mark"),
           (re.compile(r"\*\*"), "Markdown bold"), (re.compile(r"^\s*trq "), "a trq command line"),
           (re.compile(r"\\$"), "a line continued with a backslash"), (re.compile(r"\bbuild/"), "a build/ path")]


def make_options(trq):
    """Each field's `trq make` option, as `trq layout` lists them."""
    lines = subprocess.run([trq, "layout"], check=True, capture_output=True, text=True).stdout.splitlines()
    return {words[0]: words[3] for words in (line.split() for line in lines) if len(words) == 4}


def example_fields(lines, options):
    """The fields of the example request, from the rows under the
    "Field  Text" heading up to the first line that is not a row."""
    for index, line in enumerate(lines):
        if re.fullmatch(r" {4}Field +Text", line):
            fields = {}
            for row in lines[index + 1:]:
                match = EXAMPLE_ROW.fullmatch(row)
                if not match or match.group(1) not in options:
                    return fields
                fields[match.group(1)] = match.group(2)
            return fields
    return {}


def source_problems(lines, trq):
    problems = []
    make_option = make_options(trq)
    fields = example_fields(lines, make_option)
    if not fields:
        return ["the document shows no example request's fields"]
    with tempfile.TemporaryDirectory(prefix="tarn-trq-format-") as work:
        made = os.path.join(work, "EXAMPLE.TRQ")
        options = [part for name, text in fields.items() for part in (make_option[name], text)]
        subprocess.run([trq, "make"] + options + ["--", made], check=True, stdout=subprocess.DEVNULL)
        with open(made, "rb") as f:
            expected = f.read()
        shown = subprocess.run([trq, "show", made], capture_output=True, text=True)
    if shown.returncode != 0:
        problems.append("trq show rejects the example: %s" % shown.stdout.strip().splitlines()[-1:])
    tool_fields = re.findall(r"^ +(\d+)  ([A-Z][A-Za-z]+) ", shown.stdout, flags=re.M)
    tool_fields = [(int(offset), name) for offset, name in tool_fields]

    layout = [(int(m.group(1)), m.group(3)) for m in map(LAYOUT_ROW.match, lines) if m]
    for offset, name in sorted(set(layout) ^ set(tool_fields)):
        where = "the layout table" if (offset, name) in layout else "trq show"
        problems.append("only %s has %s at offset %d" % (where, name, offset))

    dump = bytearray()
    for match in filter(None, map(DUMP_ROW.match, lines)):
        offset, data = int(match.group(1)), match.group(2)
        if offset != len(dump):
            problems.append("the dump's row at %d follows %d bytes" % (offset, len(dump)))
        dump += bytes(int(data[5:])) if data.startswith("00 x ") else bytes.fromhex(data)
    if bytes(dump) != expected:
        first = next((i for i, (a, b) in enumerate(zip(dump, expected)) if a != b), min(len(dump), len(expected)))
        problems.append("the dump (%d bytes) differs from what trq make writes (%d bytes) from offset %d"
                        % (len(dump), len(expected), first))
    return problems


def released_problems(data):
    problems = []
    if re.search(rb"(?<!\r)\n", data) or not data.endswith(b"\r\n"):
        problems.append("TRQFMT.TXT: a line does not end in CR LF")
    lines = data.decode("cp437").split("\r\n")
    for number, line in enumerate(lines, 1):
        if len(line) > WIDTH or "\t" in line:
            problems.append("TRQFMT.TXT line %d: over %d columns or a tab" % (number, WIDTH))
        for pattern, what in NOT_DOS:
            if pattern.search(line):
                problems.append("TRQFMT.TXT line %d: %s: %r" % (number, what, line.strip()))
    if not any("trq" in line and "Linux" in line for line in lines):
        problems.append("TRQFMT.TXT does not say that trq is a Linux tool")
    return problems


def main(args):
    if len(args) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, released, trq = args
    with open(source, encoding="utf-8") as f:
        lines = f.read().split("\n")
    with open(released, "rb") as f:
        data = f.read()
    problems = source_problems(lines, trq) + released_problems(data)

    for problem in problems:
        print("check_trq_format.py: " + problem)
    if not problems:
        print("check_trq_format.py: the layout and a %d-field example as trq makes and shows them; "
              "TRQFMT.TXT plain DOS text" % len(example_fields(lines, make_options(trq))))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
