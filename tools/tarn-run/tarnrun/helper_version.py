"""The helper's version as its banner shows it. In a source tree it is read
from src/run/version.h: a release changes only that file, and tarn-run's
--version and the tests follow it. An installed tarn-run has no source
tree: it reads helper-version.txt beside the helper, which the build wrote
from that header (cmake/Package.cmake)."""

import os
import re

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
VERSION_H = os.path.join(ROOT, "src", "run", "version.h")
INSTALLED_VERSION = os.path.join(ROOT, "helper-version.txt")


def banner_version():
    """major.minor.build as the banner prints it: 2.00.009."""
    if not os.path.isfile(VERSION_H):
        with open(INSTALLED_VERSION) as f:
            return f.read().strip()
    with open(VERSION_H) as f:
        text = f.read()
    parts = [int(re.search(r"kVersion%s = (\d+);" % name, text).group(1)) for name in ("Major", "Minor", "Build")]
    return "%d.%02d.%03d" % tuple(parts)
