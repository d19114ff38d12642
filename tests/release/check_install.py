#!/usr/bin/env python3
"""The install for Linux users (cmake/Install.cmake), into a temporary
prefix and again with DESTDIR, and the installed tools run from there.

    check_install.py BUILD_DIR layout   what goes where (no source file),
                                        both tools' --version, trq, the
                                        manual pages, the bash completion
    check_install.py BUILD_DIR run      the installed tarn-run, ECHO hello
                                        in DOSBox (77 without dosbox), and
                                        on FreeDOS where it can run

Exit status 0 when all holds, 1 with one line per problem otherwise.
"""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile

FILES = ["bin/tarn-run", "bin/trq", "lib/tarndos/TARNDOS.COM", "lib/tarndos/trq-layout.txt",
         "lib/tarndos/helper-version.txt",
         "lib/tarndos/dos-tools/KEYS.COM", "lib/tarndos/dos-tools/SCRDUMP.COM", "lib/tarndos/dos-tools/CLS50.COM",
         "lib/tarndos/dos-tools/POWEROFF.COM", "lib/tarndos/dos-tools/HOSTWAIT.COM", "lib/tarndos/dos-tools/HOLD.COM",
         "lib/tarndos/scripts/dosbox-run", "lib/tarndos/tools/VERSION", "lib/tarndos/tools/tarn-run/tarn_run.py",
         "lib/tarndos/tools/tarn-run/tarnrun/exit_statuses.py", "lib/tarndos/tools/tarn-run/dosmachine/qemu.py",
         "share/man/man1/tarn-run.1.gz", "share/man/man1/trq.1.gz", "share/doc/tarndos/TARNDOS.TXT",
         "share/doc/tarndos/TRQFMT.TXT", "share/doc/tarndos/LICENSE.TXT",
         "share/bash-completion/completions/tarn-run", "share/bash-completion/completions/trq"]
# What the completion offers, with the installed tools on PATH: the words
# typed, and what must be among the answers.
COMPLETIONS = [(["tarn-run", "--ma"], ["--machine"]),
               (["tarn-run", "--machine", "freed"], ["freedos", "freedos-v86"]),
               (["tarn-run", "--only"], ["--only-output"]),
               (["trq", "sh"], ["show"]),
               (["trq", "make", "--comm"], ["--command"])]
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True  # nothing written into the source tree
from tarnrun.helper_version import banner_version  # the source tree's, to compare with


def run(args, **options):
    return subprocess.run(args, capture_output=True, text=True, **options)


def install(build, prefix, destdir=None):
    env = dict(os.environ)
    if destdir:
        env["DESTDIR"] = destdir
    done = run(["cmake", "--install", build, "--prefix", prefix], env=env)
    if done.returncode != 0:
        sys.exit("cmake --install failed:\n" + done.stderr)
    return (destdir or "") + prefix


def check_layout(top):
    problems = []
    library = os.path.join(top, "lib", "tarndos")
    tops = sorted(os.listdir(top))
    if tops != ["bin", "lib", "share"]:
        problems.append("%s holds %s, not bin, lib and share alone" % (top, " ".join(tops)))
    problems += ["%s is not installed" % name for name in FILES if not os.path.isfile(os.path.join(top, name))]
    for tool in ("tarn-run", "trq"):
        if not os.access(os.path.join(top, "bin", tool), os.X_OK):
            problems.append("bin/%s cannot be run" % tool)
    problems += ["lib/tarndos/%s is a source file" % os.path.relpath(os.path.join(parent, name), library)
                 for parent, _, names in os.walk(library) for name in names if name.endswith((".h", ".cpp"))]
    # Both tools name the tools' version and the helper's, as the source
    # tree has them; the installed tarn-run reads the helper's from the
    # file the build wrote.
    with open(os.path.join(SOURCE, "tools", "VERSION")) as f:
        versions = "%s (TARNDOS %s)\n" % (f.read().strip(), banner_version())
    for tool in ("trq", "tarn-run"):
        version = run([os.path.join(top, "bin", tool), "--version"])
        if version.returncode != 0 or version.stdout != "%s %s" % (tool, versions):
            problems.append("the installed %s --version: %d %r, not %r" % (
                tool, version.returncode, version.stdout + version.stderr, "%s %s" % (tool, versions)))
    made = os.path.join(top, "example.trq")
    shown = run([os.path.join(top, "bin", "trq"), "make", made])
    shown = shown.returncode == 0 and run([os.path.join(top, "bin", "trq"), "show", made])
    if not shown or shown.returncode != 0:
        problems.append("the installed trq could not make and show a request")
    if os.path.exists(made):
        os.remove(made)
    for page in ("tarn-run.1.gz", "trq.1.gz"):
        path = os.path.join(top, "share", "man", "man1", page)
        if not os.path.isfile(path):
            continue  # named above
        with open(path, "rb") as f:
            troff = gzip.decompress(f.read()).decode()
        checks = [["groff", "-ww", "-z", "-man", "-Tutf8"], ["man", "--warnings", "-l", path]]
        for check in checks:
            done = run(check, input=troff if check[0] == "groff" else None,
                       env=dict(os.environ, MANWIDTH="80", MAN_KEEP_STDERR="1"))
            if done.returncode != 0 or done.stderr:
                problems.append("%s: %s\n%s" % (page, " ".join(check[:2]), done.stderr))
    help_text = run([os.path.join(top, "bin", "tarn-run"), "--help"])
    if help_text.returncode != 0 or "Exit status:" not in help_text.stdout:
        problems.append("the installed tarn-run --help ended with %d" % help_text.returncode)
    completion = os.path.join(top, "share", "bash-completion", "completions", "trq")
    for words, wanted in COMPLETIONS:
        function = "_trq" if words[0] == "trq" else "_tarn_run"
        script = 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); %s; echo "${COMPREPLY[@]}"' % function
        done = run(["bash", "-c", script, "bash", completion] + words,
                   env=dict(os.environ, PATH=os.path.join(top, "bin") + os.pathsep + os.environ["PATH"]))
        offered = done.stdout.split()
        if not all(word in offered for word in wanted):
            problems.append("completing %s offers %s, not %s" % (" ".join(words), offered, wanted))
    return problems


def check_run(top, work, machines):
    """ECHO hello through the installed launcher on each machine, in a
    folder of its own; it builds nothing and writes nothing beside
    itself."""
    before = sorted(os.walk(os.path.join(top, "lib")))
    folder = os.path.join(work, "folder")
    os.mkdir(folder)
    problems = []
    for machine in machines:
        done = run([os.path.join(top, "bin", "tarn-run"), "--machine", machine, "ECHO", "hello"], cwd=folder)
        if done.returncode != 0 or not done.stdout.endswith("\nhello\n") or done.stderr:
            problems.append("the installed tarn-run --machine %s ECHO hello: %d %r %r"
                            % (machine, done.returncode, done.stdout, done.stderr))
    if sorted(os.walk(os.path.join(top, "lib"))) != before:
        problems.append("the installed tarn-run wrote beside itself in %s" % os.path.join(top, "lib"))
    if os.listdir(folder):
        problems.append("the run left %s in its folder" % os.listdir(folder))
    return problems


def main():
    build, what = sys.argv[1:]
    if what == "run" and not shutil.which("dosbox"):
        print("dosbox is not installed")
        return 77
    # DOSBox, and FreeDOS in QEMU where the build's own tarn-run could run
    # it (its files, QEMU, the disks' boot record): the installed one has
    # the boot record and the machine's own DOS tools to bring.
    machines = ["dosbox"]
    if what == "run":
        import dosmachine
        try:
            dosmachine.get("freedos", os.path.abspath(build))
            machines.append("freedos")
        except dosmachine.Unavailable as why:
            print("not on freedos: %s" % why)
    problems = []
    with tempfile.TemporaryDirectory() as work:
        prefix = install(build, os.path.join(work, "prefix"))
        staged = install(build, "/opt/tarndos", destdir=os.path.join(work, "stage"))
        for top in (prefix, staged):
            found = check_layout(top) if what == "layout" else check_run(top, tempfile.mkdtemp(dir=work), machines)
            problems += ["%s: %s" % (top, problem) for problem in found]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
