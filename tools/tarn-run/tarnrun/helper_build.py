"""Where tarn-run finds its files: the tree, and the build of the helper,
trq and the DOS tools that it keeps up to date."""

import fcntl
import os
import shutil
import subprocess
import sys
import time

import dosmachine as machines
from . import d_drive

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
# An installed tarn-run (cmake/Install.cmake) has no source tree to build
# from: what the build made lies beside its modules' folder, in ROOT.
INSTALLED = not os.path.isfile(os.path.join(ROOT, "CMakeLists.txt"))
# TARN_RUN_BUILD names another build folder (the tests' own, say).
BUILD = os.path.abspath(os.environ.get("TARN_RUN_BUILD") or (ROOT if INSTALLED else os.path.join(ROOT, "build")))

# The helper, trq and the DOS tools, in one target (tools/trq/CMakeLists.txt).
TARGETS = ["tarn_run_files"]


# What the helper, trq and the DOS tools are built from, and what tarn-run
# runs of them.
SOURCES = ["src", "tools/trq", "tools/VERSION", "tools/tarn-run/dosmachine/dos_tools", "cmake", "CMakeLists.txt",
           "build/CMakeCache.txt"]
# The helper and the DOS tools that D: gets (d_drive.py), and FINDDOT,
# which the DOSBox machine loads.
PRODUCTS = [d_drive.HELPER, "trq", "trq-layout.txt"] + ["dos-tools/" + tool for tool in d_drive.DOS_TOOLS] + \
    ["dos-tools/FINDDOT.COM"]


def boots_disks(name):
    """Whether the machine boots a real DOS from disks made for the run,
    which need their disks' boot record (dos-tools/MBR.BIN)."""
    return any(m.name == name and m.real_kernel for m in machines.catalogue(BUILD))


def newest(path):
    """The latest change under path: its files and its folders, whose time
    moves when a file comes or goes."""
    latest = os.stat(path).st_mtime_ns
    for parent, folders, names in os.walk(path):
        for name in folders + names:
            latest = max(latest, os.stat(os.path.join(parent, name)).st_mtime_ns)
    return latest


def up_to_date(machine, stamp):
    """Whether no source changed since the last build that tarn-run saw
    succeed began (stamp's time), and the products are there: then the
    build would do nothing, and a run need not wait for make to find that
    out."""
    products = PRODUCTS + (["dos-tools/MBR.BIN"] if boots_disks(machine) else [])
    try:
        built = os.stat(stamp).st_mtime_ns
        if not all(os.path.isfile(os.path.join(BUILD, product)) for product in products):
            return False
        return all(newest(os.path.join(ROOT, source)) < built for source in SOURCES)
    except OSError:
        return False


def build(lifetime, machine):
    """Brings the helper, trq and the DOS tools up to date, and for a
    machine that boots from disks made for the run their boot record, one
    build at a time; a first build installs what is needed (scripts/build
    main, or realdos). Returns None, or the message of a failed build with
    the build's own words. A build that is up to date needs no lock, and so
    no write access to the tree. An installed tarn-run builds nothing: it
    only says what it lacks."""
    if INSTALLED:
        missing = [product for product in PRODUCTS if not os.path.isfile(os.path.join(BUILD, product))]
        return "%s lacks %s: reinstall tarn-run" % (BUILD, ", ".join(missing)) if missing else None
    stamp = os.path.join(BUILD, ".tarn-run.built")
    if up_to_date(machine, stamp):
        return None
    disks = boots_disks(machine)
    try:
        os.makedirs(BUILD, exist_ok=True)
        lock = open(os.path.join(BUILD, ".tarn-run.lock"), "w")
    except OSError as error:
        return "cannot build in %s: %s" % (BUILD, error.strerror)
    with lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if up_to_date(machine, stamp):
            return None
        began = time.time_ns()
        cache = os.path.join(BUILD, "CMakeCache.txt")
        job = "realdos" if disks else "main"
        ready = os.path.isfile(cache) and shutil.which("dosbox") and (
            not disks or os.path.isfile(os.path.join(BUILD, "dos-tools", "MBR.BIN")))
        if ready:
            targets = TARGETS + (["dos_mbr"] if disks else [])
            args = ["cmake", "--build", BUILD, "--parallel", str(os.cpu_count() or 1), "--target"] + targets
        else:
            print("tarn-run: building first (scripts/build %s)" % job, file=sys.stderr, flush=True)
            args = [os.path.join(ROOT, "scripts", "build"), job]
        child = lifetime.start(args, output=subprocess.STDOUT)
        child.stdin.close()
        words = b""
        for line in child.stdout:
            words += line
            # A first build takes a minute: its steps show as they begin.
            if line.startswith((b"setup: ", b"build: ")):
                sys.stderr.buffer.write(b"tarn-run: " + line)
                sys.stderr.flush()
        child.wait()
        if child.returncode == 0:
            # A source changed while the build ran is newer than this.
            with open(stamp, "w"):
                pass
            os.utime(stamp, ns=(began, began))
            return None
    lines = words.decode("utf-8", "replace").rstrip("\n").split("\n")[-40:]
    return "the build failed; it ends:\n" + "\n".join(lines)
