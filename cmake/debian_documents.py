#!/usr/bin/env python3
"""debian_documents.py - the two files that Debian wants in every package's
usr/share/doc/PACKAGE, made from the source alone, so that the same source
gives the same bytes whenever they are made (cmake/Install.cmake runs it,
and compresses the changelog with gzip -9n).

    debian_documents.py copyright LICENSE DATE TARGET
        the copyright file in Debian's machine-readable format: LICENSE's
        Copyright line, and its text under Debian's name for the MIT
        licence, Expat. A notice without a year, as LICENSE's is, takes
        the year of DATE (YYYY-MM-DD, the version's date): Debian's tools
        look for one
    debian_documents.py changelog PACKAGE VERSION HELPER_VERSION DATE MAINTAINER TARGET
        the changelog of a native package: one entry for VERSION, the
        Linux tools' version, naming the helper's version inside, dated
        DATE (YYYY-MM-DD) at midnight UTC, signed by MAINTAINER
        ("Name <address>")

Exit status 0 when written, 1 when LICENSE is not the MIT licence with a
Copyright line or DATE is no date, 2 on bad usage.
"""

import datetime
import email.utils
import re
import sys

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
# Where the MIT licence's own text begins, after its title and copyright.
MIT_OPENING = "Permission is hereby granted, free of charge"


class Unfit(Exception):
    pass


def field_text(text):
    """Text as a field's continuation lines: each indented by a space, an
    empty line as " ."."""
    return "\n".join(" " + line if line.strip() else " ." for line in text.strip("\n").split("\n"))


def day_of(date):
    try:
        return datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        raise Unfit("%s is not a date (YYYY-MM-DD)" % date)


def copyright_file(licence, date):
    notice = re.search(r"^Copyright (?:\([cC]\) )?(.*)$", licence, re.MULTILINE)
    opening = licence.find(MIT_OPENING)
    if not notice or opening < 0:
        raise Unfit("the licence is not the MIT licence with a Copyright line")
    holder = notice.group(1)
    if not re.search(r"\b\d{4}\b", holder):
        holder = "%d %s" % (day_of(date).year, holder)
    return ("Format: %s\nUpstream-Name: tarndos\n\nFiles: *\nCopyright: %s\nLicense: Expat\n%s\n"
            % (FORMAT, holder, field_text(licence[opening:])))


def changelog(package, version, helper_version, date, maintainer):
    day = day_of(date)
    return ("%s (%s) unstable; urgency=medium\n\n"
            "  * tarn-run and trq %s, with the DOS helper TARNDOS.COM %s.\n\n"
            " -- %s  %s\n" % (package, version, version, helper_version, maintainer,
                              email.utils.format_datetime(day)))


def main(args):
    if args[:1] == ["copyright"] and len(args) == 4:
        with open(args[1], encoding="utf-8") as f:
            text = copyright_file(f.read(), args[2])
    elif args[:1] == ["changelog"] and len(args) == 7:
        text = changelog(*args[1:6])
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(args[-1], "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Unfit as why:
        sys.exit("debian_documents.py: %s" % why)
