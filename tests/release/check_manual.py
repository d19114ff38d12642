#!/usr/bin/env python3
"""The manual against the helper's own texts.

    check_manual.py SOURCE_DIR MANUAL BUILD_DIR

MANUAL is TARNDOS.TXT as the release holds it. The texts a person can see
are read from the helper's source, so a message added or reworded there
fails this check until the manual says the same:
  - every string literal of the core (src/main, src/trq, src/run), adjacent
    literals joined as the compiler joins them, and every .ascii text of
    the DOS port's assembly (src/dos/int21), cut into lines;
  - of those, each line with a blank and a word (so not "NUL", "/c" or
    "%s") must be a line of the manual, the "%s" and "%d" in it standing
    for any text and any number;
  - every "System Error : " line of the manual must be such a text;
  - every error number the platform layer sets (src/dos/dos.h), and -1,
    must have its row in the manual's table of error numbers;
  - every "Error N" the manual names must be what the conformance suite
    (tests/dos/conformance/run_suite.py) expects on some machine: under a
    message's heading, that message with that number; elsewhere, any
    message with it. A cause the manual gives for a number is then one
    that the suite shows.
The manual's compatibility tables (DOS by command processor) must say what
the processor suite's runs gave (tests/dos/processors/compatibility.py):
each cell, its notes and the exit status, for every machine whose results
are in BUILD_DIR/processors; a machine without results, and a processor
that a machine's run did not try (its file was not there), are left out,
one line saying which. The
manual must also read well in DOS: CR LF line ends, at most 78 columns, no
tabs.

Exit status 0 when all holds, 1 with one line per problem otherwise.
"""

import os
import re
import sys

CORE = ["src/main", "src/trq", "src/run"]
ASSEMBLY = "src/dos/int21"
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'", "0": "\0"}
WIDTH = 78


def decode(literal):
    return re.sub(r"\\(.)", lambda m: ESCAPES[m.group(1)], literal)


def core_texts(source):
    """String literals outside comments and static_asserts; literals that
    only blanks part are one string."""
    source = re.sub(r"//[^\n]*", "", source)
    source = re.sub(r"static_assert\(.*?\);", "", source, flags=re.S)
    texts = []
    for run in re.finditer(r'"(?:[^"\\\n]|\\.)*"(?:\s*"(?:[^"\\\n]|\\.)*")*', source):
        texts.append("".join(decode(piece) for piece in re.findall(r'"((?:[^"\\\n]|\\.)*)"', run.group())))
    return texts


def assembly_texts(source):
    # "$" ends the text of int 21h AH=09h; it is not printed. A piece that
    # starts with ": " is an optional tail of the piece before it, which is
    # printed with it or alone.
    texts = []
    for literal in re.findall(r'\.ascii "((?:[^"\\]|\\.)*)"', source):
        text = decode(literal).rstrip("$")
        texts.append(texts[-1] + text if text.startswith(": ") and texts else text)
    return texts


def helper_texts(root):
    texts = []
    for folder, reader in [(f, core_texts) for f in CORE] + [(ASSEMBLY, assembly_texts)]:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if name.endswith(".cpp"):
                with open(os.path.join(root, folder, name), encoding="utf-8") as f:
                    texts += reader(f.read())
    lines = []
    for text in texts:
        for line in re.split(r"\r?\n", text):
            line = line.strip()
            if " " in line and re.search(r"[A-Za-z]{2}", line) and line not in lines:
                lines.append(line)
    return lines


def pattern(text):
    """The text as a pattern for a manual line: %s any text, %d (with a
    width or not) any number or the letter n that the manual writes."""
    parts = re.split(r"(%s|%0?\d*d)", text)
    return re.compile("".join(
        ".*" if part == "%s" else r"(?:-?\d+|n)" if part.startswith("%") else re.escape(part)
        for part in parts))


def conformance_texts(root):
    """Every screen line and output file that the conformance suite's rows
    expect, on each machine they run on, as one text."""
    sys.path.insert(0, os.path.join(root, "tests", "dos", "conformance"))
    import run_suite
    texts = []
    for machine in run_suite.machines.catalogue(""):
        names = dict(run_suite.MACHINE_TEXT[machine.family], SHELL=machine.shell, R="R00", r="r00")
        for row in run_suite.ROWS:
            if not row.get("on", lambda _: True)(machine):
                continue
            row = run_suite.subst(row, names)
            texts += row.get("screen", [])
            for data in row.get("files", {}).values():
                if isinstance(data, run_suite.Starts):
                    data = data.head + b"".join(data.parts)
                texts.append((data or b"").decode("latin-1"))
    return "\n".join(texts)


def unshown_error_numbers(lines, patterns, expected):
    """The manual's "Error N" that the conformance suite does not expect:
    under a message's heading (the message's line, then its indented
    explanation) for that message, elsewhere for any message."""
    problems = []
    heading = None
    for line in lines:
        if line and not line.startswith(" "):
            heading = line if any(p.fullmatch(line) for p in patterns) and " : Error " in line else None
        for number in re.findall(r"\bError (-?\d+)\b", line):
            if heading and line is not heading:
                message = heading.split(" : Error ")[0].rsplit(" ", 1)[0]
                wanted = re.escape(message + " ") + r"[^\n]* : Error " + number + r"(?!\d)"
                where = "with %r" % message
            else:
                wanted = r": Error " + number + r"(?!\d)"
                where = "with any message"
            if not re.search(wanted, expected):
                problems.append("the manual names Error %s, which the conformance suite never expects %s"
                                % (number, where))
    return problems


def error_numbers(root):
    with open(os.path.join(root, "src/dos/dos.h"), encoding="utf-8") as f:
        return [int(n) for n in re.findall(r"constexpr int E[A-Z0-9]+ = (\d+);", f.read())] + [-1]


def compatibility_problems(root, build, lines):
    sys.path.insert(0, os.path.join(root, "tests", "dos", "processors"))
    import compatibility
    found, missing = compatibility.results(build)
    if missing:
        print("check_manual.py: no processor results from %s: their lines are not checked" % ", ".join(missing))
    for machine, result in found:
        skipped = compatibility.untried(result)
        if skipped:
            print("check_manual.py: not tried on %s, so not checked there: %s" % (
                machine.name, "; ".join("%s (%s)" % (processor.title, why) for processor, why in skipped)))
    return compatibility.problems(lines, found)


def main(args):
    if len(args) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, manual_path, build = args
    with open(manual_path, "rb") as f:
        manual = f.read()
    problems = []
    if re.search(rb"(?<!\r)\n", manual) or not manual.endswith(b"\r\n"):
        problems.append("a line does not end in CR LF")
    lines = manual.decode("cp437").split("\r\n")
    for number, line in enumerate(lines, 1):
        if len(line) > WIDTH:
            problems.append("line %d has %d columns, more than %d" % (number, len(line), WIDTH))
        if "\t" in line:
            problems.append("line %d holds a tab" % number)
    shown = [line.strip() for line in lines]

    problems += compatibility_problems(root, build, lines)

    texts = helper_texts(root)
    patterns = [pattern(text) for text in texts]
    for text, text_pattern in zip(texts, patterns):
        if not any(text_pattern.fullmatch(line) for line in shown):
            problems.append("the helper's text is not in the manual: %r" % text)
    for line in shown:
        if line.startswith("System Error : ") and not any(p.fullmatch(line) for p in patterns):
            problems.append("the manual has a message the helper does not print: %r" % line)
    for error in error_numbers(root):
        if not any(re.match(r"\s+%d\s+\S" % error, line) for line in lines):
            problems.append("the table of error numbers has no row for %d" % error)
    problems += unshown_error_numbers(lines, patterns, conformance_texts(root))

    for problem in problems:
        print("check_manual.py: " + problem)
    if not problems:
        print("check_manual.py: %d texts of the helper, all in the manual" % len(texts))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
