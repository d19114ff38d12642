"""The box every DOS machine's emulator runs in: bubblewrap (bwrap).

Whatever a DOS program makes the emulator do (DOSBox's CONFIG -set opening
a serial port or IPX to the network, a link in a mounted folder, a fault in
the emulator itself run from guest code), the emulator process sees only

  - its own empty network namespace (a loopback of its own, nothing else),
    its own PID, IPC, UTS and mount namespaces, a session of its own (no
    controlling terminal to push keys into) and no capabilities, also when
    started by root;
  - the system files it needs, read-only: /usr and the links into it, the
    dynamic linker's cache and the local time zone (DOS keeps local time);
  - the run's own folders and disk images, writable, and what it boots from,
    read-only, each at the same path as outside;
  - an empty /tmp and HOME of its own (DOSBox writes ~/.dosbox on its first
    start), a minimal /dev and its own /proc.

It dies with the process that started it (--die-with-parent): a signal that
kills that process, the machine's process group killed by tarn-run or a
time-out killing bwrap, ends everything inside too, since the box's first
process takes its PID namespace with it.

TARN_BWRAP names the bwrap program (default: bwrap on PATH)."""

import os
import subprocess

# What the emulators read of the system (DOSBox 0.74 and QEMU 7.2 traced
# with strace): their programs and libraries under /usr (reached through
# /bin, /lib... on a merged /usr), ld.so.cache and localtime in /etc.
SYSTEM = ["/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc/ld.so.cache", "/etc/localtime"]
HOME = "/tmp/home"
# How to run without the box, and all that the box keeps out, for the
# error that says it cannot be made. Each of DOSBox's ways was seen
# without the box: KEYB's code page file opens a host path as it stands
# (KEYB gr 850 /etc/hostname), directserial opens /dev/ttyS0, a serial
# port's nullmodem and IPX connect out. MOUNT is not among them: DOSBox's
# secure mode refuses it with or without the box.
WITHOUT = ("--no-sandbox runs the DOS machine without one, as the user: what DOS makes the emulator do then reaches"
           " the network (DOSBox's serial ports as TCP connections, IPX over UDP) and any host file or device the"
           " user can (DOSBox's KEYB opens a host file by its path, directserial a host serial port, a link in the"
           " folder leads anywhere), and a fault in the emulator that DOS code reaches runs with all the user's"
           " rights, over their files, processes and terminal")


class NoSandbox(Exception):
    """The box cannot be made here; the text says why."""


def program():
    return os.environ.get("TARN_BWRAP") or "bwrap"


def _system():
    """The system part of the box: links as they are, folders and files
    read-only."""
    args = []
    for path in SYSTEM:
        if os.path.islink(path):
            args += ["--symlink", os.readlink(path), path]
        elif os.path.exists(path):
            args += ["--ro-bind", path, path]
    return args


def _box():
    # The emulators as the system has them installed, under /usr.
    env = ["--setenv", "PATH", "/usr/local/bin:/usr/bin:/bin", "--setenv", "HOME", HOME]
    if "TZ" in os.environ:
        env += ["--setenv", "TZ", os.environ["TZ"]]
    return [program(), "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL", "--clearenv"] + \
        env + _system() + ["--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp", "--dir", HOME]


_problem = []


def problem():
    """Why the box cannot be made here, or None: bwrap starts an empty one
    once per process."""
    if not _problem:
        try:
            done = subprocess.run(_box() + ["--", "true"], stdin=subprocess.DEVNULL, capture_output=True)
            lines = done.stderr.decode(errors="replace").strip().splitlines()
            _problem.append(None if done.returncode == 0 else
                            (lines[-1] if lines else "%s ended with status %d" % (program(), done.returncode)))
        except OSError as error:
            _problem.append("%s: %s (scripts/setup installs bubblewrap)" % (program(), error.strerror))
    return _problem[0]


def check():
    """NoSandbox when the box cannot be made here."""
    why = problem()
    if why is not None:
        raise NoSandbox("no sandbox for the DOS machine can be made here (%s); %s" % (why, WITHOUT))


def command(args, writable=(), readable=(), chdir=None, boxed=True):
    """args run in the box where writable (folders or files) are writable
    and readable read-only, each at its own path; args themselves when not
    boxed."""
    if not boxed:
        return list(args)
    binds = [(os.path.abspath(p), "--bind") for p in writable] + [(os.path.abspath(p), "--ro-bind") for p in readable]
    box = _box()
    # A folder before what lies inside it, so that the inner bind stays.
    for path, how in sorted(binds):
        box += [how, path, path]
    if chdir is not None:
        box += ["--chdir", os.path.abspath(chdir)]
    return box + ["--"] + list(args)


def disks(floppies):
    """The floppy disks (run.Floppy) of a run as command's writable and
    readable: the images in them, write-protected ones read-only. An image
    that is not there cannot be bound: QEMU then says so itself when the
    batch asks for it, and the run ends named, as without the box."""
    images = [f for f in floppies if f.image is not None and os.path.exists(f.image)]
    return [f.image for f in images if not f.read_only], [f.image for f in images if f.read_only]
