#!/usr/bin/env python3
"""The TRQ format for host authors against the reference tool.

    check_trq_format.py DOCUMENT TRQ_TOOL

DOCUMENT is docs/trq-format.md. Checks that
  - its layout table names the fields at the offsets that `trq show` lists;
  - its example request, the bytes of its dump, is the file that the
    document's own `trq make` command writes, and `trq show` accepts it.

Exit status 0 when all holds, 1 with one line per problem otherwise.
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

LAYOUT_ROW = re.compile(r" {4} *(\d+) +(\d+)  \S.*?  ([A-Z][A-Za-z]+) ")
DUMP_ROW = re.compile(r" {4} *(\d+) {4}(?:[A-Z][A-Za-z]+)? +((?:[0-9A-F]{2} )*[0-9A-F]{2}|00 x \d+)$")


def example_command(lines):
    """The indented `trq make` command, its continuation lines joined."""
    for index, line in enumerate(lines):
        if line.startswith("    trq make "):
            text = ""
            for part in lines[index:]:
                text += part.strip().rstrip("\\") + " "
                if not part.endswith("\\"):
                    return shlex.split(text)
    return None


def main(args):
    if len(args) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    document, trq = args
    with open(document, encoding="utf-8") as f:
        lines = f.read().split("\n")
    problems = []

    command = example_command(lines)
    if not command:
        print("check_trq_format.py: the document shows no trq make command")
        return 1
    with tempfile.TemporaryDirectory(prefix="tarn-trq-format-") as work:
        made = os.path.join(work, "EXAMPLE.TRQ")
        subprocess.run([trq] + command[1:-1] + [made], check=True, stdout=subprocess.DEVNULL)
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

    for problem in problems:
        print("check_trq_format.py: " + problem)
    if not problems:
        print("check_trq_format.py: %d fields and a %d-byte example, as trq makes and shows them"
              % (len(layout), len(dump)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
