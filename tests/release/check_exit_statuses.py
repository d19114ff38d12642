#!/usr/bin/env python3
"""tarn-run's exit statuses: the one table (tools/tarn-run/tarnrun/exit_statuses.py)
against where they are told.

    check_exit_statuses.py SOURCE_DIR MANUAL_PAGE

Checks that the table is in numeric order with one row per status, that
the table of docs/tarn-run.md is the table's own, that `tarn-run --help` lists its
lines, and that the manual page (tarn-run.1, made by the build) lists
every status in the table's order.

Exit status 0 when all holds, 1 with one line per problem otherwise.
"""

import os
import re
import subprocess
import sys


def main():
    source, manual_page = sys.argv[1:]
    from tarnrun import exit_statuses
    problems = []
    order = [int(row.status.replace("+N", "").replace("N", "-1")) for row in exit_statuses.STATUSES]
    if order != sorted(set(order)):
        problems.append("exit_statuses.py: the statuses are not one a row in numeric order: %s"
                        % " ".join(row.status for row in exit_statuses.STATUSES))
    with open(os.path.join(source, "docs", "tarn-run.md")) as f:
        document = f.read()
    table = re.search(r"\| Status \| When \|\n(?:\|.*\n)*", document)
    if table is None or table.group(0) != exit_statuses.markdown_table():
        problems.append("docs/tarn-run.md: its table of exit statuses is not the one exit_statuses.markdown_table()"
                        " makes")
    launcher = os.path.join(source, "tarn-run")
    shown = subprocess.run([launcher, "--help"], capture_output=True, text=True).stdout
    if not shown.endswith("Exit status:\n" + exit_statuses.help_lines()):
        problems.append("tarn-run --help: it does not end with the exit statuses of exit_statuses.py")
    with open(manual_page) as f:
        page = f.read().split('.SH "EXIT STATUS"\n')[-1].split("\n.SH ")[0]
    listed = re.findall(r"^\.TP 7\n\\fB(.*)\\fR$", page, re.M)
    if listed != [row.status for row in exit_statuses.STATUSES]:
        problems.append("%s: its exit statuses are %s" % (manual_page, " ".join(listed)))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
