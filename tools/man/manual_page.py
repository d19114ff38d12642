#!/usr/bin/env python3
"""Writes a manual page (troff, man macros) from a tool's --help, so that
the page and the help cannot drift apart.

    manual_page.py [--exit-statuses TABLE] SECTIONS OUT VERSION DATE -- COMMAND...

COMMAND... prints the help. Its paragraphs (blank lines between) become:
the "Usage:" one the SYNOPSIS (and, where it lists commands with what they
do, a list of them in the DESCRIPTION); a paragraph of option lines
("  --name ARG    what it does", continued further in) an OPTIONS list,
its heading a subsection; "Exit status:" the EXIT STATUS; the rest the
DESCRIPTION, in their order. With --exit-statuses that section lists
tarn-run's table in full instead: TABLE is its module
(tools/tarn-run/tarnrun/exit_statuses.py, which needs nothing but the
standard library), loaded from that file alone.
SECTIONS holds the hand-written sections in troff: NAME goes first, the
others (ENVIRONMENT, FILES, EXAMPLES, SEE ALSO...) after EXIT STATUS."""

import re
import runpy
import subprocess
import sys
import types

ENTRY = re.compile(r"  (\S.*?)(?:  +(\S.*))?$")


def escaped(text):
    """Text for troff: backslashes kept, no line taken for a request."""
    text = text.replace("\\", "\\e")
    return "\\&" + text if text.startswith((".", "'")) else text


def markup(text):
    """`code` of Markdown in bold, the rest as it is."""
    return re.sub(r"`([^`]*)`", lambda match: "\\fB" + match.group(1) + "\\fR", escaped(text))


def option_tag(tag):
    """An option's tag: its names bold, its argument italic."""
    words = []
    for word in tag.split(" "):
        bare = word.rstrip(",")
        style = "B" if bare.startswith("-") or bare == "|" or bare[:1].islower() else "I"
        words.append("\\f%s%s\\fR%s" % (style, escaped(bare).replace("-", "\\-"), word[len(bare):]))
    return " ".join(words)


def entries(lines):
    """[(tag, [text lines], [(sub-tag, sub-text)])] of an indented list:
    a line at the list's indent starts an entry; a line indented as far as
    the texts continues it; one indented further is a sub-entry (the
    machines of --machine), continued by lines further in still."""
    found = []
    column = None
    for line in lines:
        indent = len(line) - len(line.lstrip(" "))
        if indent == 2:
            match = ENTRY.match(line)
            tag, text = match.group(1), match.group(2) or ""
            column = len(line) - len(text) if text else column
            found.append((tag.strip(), [text] if text else [], []))
        elif column is not None and indent > column:
            subs = found[-1][2]
            words = line.split()
            if subs and indent > subs[0][2]:
                subs[-1][1].append(line.strip())
            else:
                subs.append((words[0], [" ".join(words[1:])], indent))
        else:
            found[-1][1].append(line.strip())
    return found


def paragraph(lines):
    return "\n".join(escaped(line.strip()) for line in lines if line.strip())


def options_section(lines):
    """An option paragraph: its heading (the lines before the list), the
    list, and the lines after it."""
    first = next(i for i, line in enumerate(lines) if line.startswith("  "))
    last = max(i for i, line in enumerate(lines) if line.startswith("  "))
    heading = " ".join(line.strip() for line in lines[:first]).rstrip(":")
    out = []
    # A heading's words in brackets go under it.
    heading, _, aside = heading.partition(" (")
    if heading != "Options":
        out.append(".SS \"%s\"" % escaped(heading).replace('"', '""'))
    if aside:
        out += [".PP", escaped("(" + aside)]
    for tag, text, subs in entries(lines[first:last + 1]):
        out += [".TP", option_tag(tag), paragraph(text[:1]) or "\\&"]
        more = paragraph(text[1:])
        if subs:
            out.append(".RS")
            for name, words, _ in subs:
                out += [".TP 14", "\\fB%s\\fR" % escaped(name), paragraph(words)]
            out.append(".RE")
            if more:
                out += [".IP", more]
        elif more:
            out.append(more)
    if lines[last + 1:]:
        out += [".PP", paragraph(lines[last + 1:])]
    return out


def page(help_text, sections, version, date, statuses_table):
    paragraphs = [block.split("\n") for block in help_text.strip("\n").split("\n\n")]
    synopsis, description, options, statuses = [], [], [], []
    for lines in paragraphs:
        if lines[0].startswith("Usage:"):
            # "Usage: tool ..." and lines under it, or "Usage:" over a list
            # of the commands with what each does.
            usage = [lines[0][len("Usage:"):]] + lines[1:]
            usage = ["  " + line.strip() for line in usage if line.strip()] if usage[0].strip() else usage[1:]
            commands = entries(usage)
            for tag, _, _ in commands:
                synopsis += [".br" if synopsis else ".nh", option_tag(tag)]
            if any(text for _, text, _ in commands):
                description += [".PP", "Commands:"]
                for tag, text, _ in commands:
                    description += [".TP", option_tag(tag), paragraph(text) or "\\&"]
        elif re.match(r"Exit status( of \S+)?:", lines[0]):
            statuses.append(lines)
        elif any(ENTRY.match(line) and line.lstrip().startswith("-") for line in lines):
            options += options_section(lines)
        else:
            description += [".PP", paragraph(lines)]
    out = ['.TH "%s" 1 "%s" "%s" "TARNDOS"' % (name_of_page(sections).upper(), date, version)]
    blocks = re.split(r"(?m)^(?=\.SH )", sections.strip() + "\n")
    out += [block.rstrip("\n") for block in blocks if block.startswith(".SH NAME")]
    out += [".SH SYNOPSIS"] + synopsis + [".hy", ".SH DESCRIPTION"] + description[1:]
    if options:
        out += [".SH OPTIONS"] + options
    out.append(".SH \"EXIT STATUS\"")
    if statuses_table is not None:
        for row in statuses_table.STATUSES:
            out += [".TP 7", "\\fB%s\\fR" % row.status, markup(row.when)]
    else:
        # "Exit status:" once, or "Exit status of COMMAND:" for each command.
        for lines in statuses:
            command = re.match(r"Exit status(?: of (\S+))?:", lines[0])
            text = paragraph([lines[0][command.end():]] + lines[1:])
            out += [".PP", "\\fB%s\\fR: %s" % (escaped(command.group(1)), text) if command.group(1) else text]
    out += [block.rstrip("\n") for block in blocks if block.startswith(".SH ") and not block.startswith(".SH NAME")]
    return "\n".join(out) + "\n"


def name_of_page(sections):
    """The page's name: the first word of its NAME section."""
    return re.search(r"(?m)^\.SH NAME\n(\S+)", sections).group(1)


def module_at(path):
    """The names that the Python file at path defines, run by itself."""
    return types.SimpleNamespace(**runpy.run_path(path))


def main():
    args = sys.argv[1:]
    statuses_table = None
    if args[0] == "--exit-statuses":
        statuses_table = module_at(args[1])
        args = args[2:]
    sections_file, out, version, date, dashes = args[:5]
    command = args[5:]
    if dashes != "--" or not command:
        sys.exit(__doc__)
    help_text = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    with open(sections_file) as f:
        sections = f.read()
    with open(out, "w") as f:
        f.write(page(help_text, sections, version, date, statuses_table))


if __name__ == "__main__":
    main()
