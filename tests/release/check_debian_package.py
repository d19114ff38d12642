#!/usr/bin/env python3
"""The Debian package of the Linux tools and the DOS archives, both written
by cpack from the build's one CPack configuration into a folder of their
own, each with its version; then lintian on the package.

    check_debian_package.py SOURCE_DIR BUILD_DIR

The package carries the tools' version (tools/VERSION, what tarn-run
--version prints first) and the archives the helper's (src/run/version.h):
a setting for one generator must not reach the other. lintian must find
no error and no warning in the package. The build folder is left as it
was: cpack writes under a temporary folder.

Exit status 0 when all holds, 1 with one line per problem otherwise.
"""

import glob
import os
import subprocess
import sys
import tempfile


def run(args):
    """args run, its output captured; a program that is not there
    (scripts/setup test installs dpkg-dev and lintian) is a failure that
    names it."""
    try:
        return subprocess.run(args, capture_output=True, text=True)
    except FileNotFoundError:
        return subprocess.CompletedProcess(args, 127, "", "%s is not installed\n" % args[0])


def main(args):
    if len(args) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, build = args
    sys.dont_write_bytecode = True  # nothing written into the source tree
    from tarnrun.helper_version import banner_version
    with open(os.path.join(source, "tools", "VERSION")) as f:
        tools_version = f.read().strip()
    helper_version = banner_version()
    config = os.path.join(build, "CPackConfig.cmake")
    problems = []
    with tempfile.TemporaryDirectory(prefix="tarn-package-") as work:
        made = {}
        for generator in ("DEB", "External"):
            folder = os.path.join(work, generator)
            done = run(["cpack", "-G", generator, "--config", config, "-B", folder])
            if done.returncode != 0:
                problems.append("cpack -G %s failed:\n%s%s" % (generator, done.stdout, done.stderr))
            made[generator] = sorted(os.path.basename(path) for path in glob.glob(os.path.join(folder, "*.*")))
        debs = [name for name in made["DEB"] if name.endswith(".deb")]
        if len(debs) != 1 or not debs[0].startswith("tarndos_%s_" % tools_version):
            problems.append("the Debian package is %s, not tarndos_%s_ARCH.deb" % (debs, tools_version))
        archives = ["tarndos-%s.zip" % helper_version, "tarndos.svp"]
        if not all(name in made["External"] for name in archives):
            problems.append("the DOS archives are %s, not %s" % (made["External"], archives))
        if len(debs) == 1:
            deb = os.path.join(work, "DEB", debs[0])
            version = run(["dpkg-deb", "--field", deb, "Version"]).stdout.strip()
            if version != tools_version:
                problems.append("the package's Version is %r, not %r" % (version, tools_version))
            linted = run(["lintian", "--fail-on", "error,warning", deb])
            if linted.returncode != 0:
                problems.append("lintian %s: %d\n%s%s" % (debs[0], linted.returncode, linted.stdout, linted.stderr))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
