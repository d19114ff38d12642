#!/usr/bin/env python3
"""Prints the processor table: each processor's rows by machine, from the
results that run_processors.py left in BUILD_DIR/processors.

    processor_table.py BUILD_DIR
    processor_table.py BUILD_DIR --manual

With --manual it prints instead the manual's compatibility tables, their
legend and notes (compatibility.py), made from the machines that have
results, to go into docs/tarndos.txt, section 13.

A cell is pass, FAIL, known (a known incompatibility of the processor) or
"not run"; each reason is a numbered note under the table.  A machine that
cannot run here has no column; the last line says why."""

import os
import sys

import compatibility
import dosmachine as machines
from processors import PROCESSORS
from run_processors import ROWS

WORDS = {"pass": "pass", "fail": "FAIL", "known": "known", "not run": "not run"}


def columns(build):
    """{machine name: column} for the machines that ran here, and the
    reasons of the others."""
    ran = {machine.name: result for machine, result in compatibility.results(build)[0]}
    found, missing = {}, {}
    for name in machines.NAMES:
        try:
            machines.get(name, build, sandboxed=False)
        except machines.Unavailable as why:
            missing[name] = str(why)
            continue
        if name in ran:
            found[name] = ran[name]
        else:
            missing[name] = "its test (dos_processors) has not run"
    return found, missing


def main(args):
    if len(args) not in (1, 2) or args[1:] not in ([], ["--manual"]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if args[1:]:
        found, missing = compatibility.results(os.path.abspath(args[0]))
        print("\n".join(compatibility.section(found)))
        if missing:
            print("no results from: " + ", ".join(missing), file=sys.stderr)
        for machine, result in found:
            for processor, why in compatibility.untried(result):
                print("not tried on %s, so its cells there are not for the manual: %s (%s)"
                      % (machine.name, processor.title, why), file=sys.stderr)
        return 0
    found, missing = columns(os.path.abspath(args[0]))
    notes = []

    def cell(entry):
        word, why = entry
        if not why or word == "pass":
            return WORDS[word]
        if why not in notes:
            notes.append(why)
        return "%s [%d]" % (WORDS[word], notes.index(why) + 1)

    table = []
    for processor in PROCESSORS:
        table.append([processor.title] + [""] * len(found))
        for row in ROWS:
            table.append(["  " + row.title] + [cell(found[m][processor.title]["rows"][row.title]) for m in found])
    head = ["Command processors through the helper"] + list(found)
    widths = [max(len(line[i]) for line in table + [head]) + 2 for i in range(len(head))]
    for line in [head] + table:
        print("".join(text.ljust(width) for text, width in zip(line, widths)).rstrip())
    for number, why in enumerate(notes, 1):
        print("[%d] %s" % (number, why))
    if missing:
        print("no column: " + "; ".join("%s (%s)" % item for item in missing.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
