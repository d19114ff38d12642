"""The helper's version as its banner shows it, read from src/run/version.h:
a release changes only that file, and tarn-run's --version and the tests
follow it."""

import os
import re

VERSION_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "run", "version.h")


def banner_version():
    """major.minor.build as the banner prints it: 2.00.009."""
    with open(VERSION_H) as f:
        text = f.read()
    parts = [int(re.search(r"kVersion%s = (\d+);" % name, text).group(1)) for name in ("Major", "Minor", "Build")]
    return "%d.%02d.%03d" % tuple(parts)
