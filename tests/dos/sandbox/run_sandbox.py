#!/usr/bin/env python3
"""What DOS can reach through its machine's emulator: nothing outside the
run (tools/tarn-run/dosmachine/sandbox.py).

    run_sandbox.py BUILD_DIR [--machine NAME] [--keep]

One boot runs every row's DOS lines that the machine can show; afterwards
nothing DOS read holds a secret from outside the run (a folder beside C:,
and the HOME the emulator was started with), nothing outside changed, and
nothing reached the TCP and UDP listeners on 127.0.0.1:

  - links in C: out of it, absolute and relative, to a file and to a
    folder, and to HOME: read and written through (where C: is the host
    folder itself: DOSBox);
  - DOSBox's own commands: MOUNT and IMGMOUNT of a host folder and image;
    CONFIG -set making serial1 a nullmodem to the TCP listener, then TYPE
    to COM1; CONFIG -set turning IPX on, then IPXNET CONNECT to the UDP
    listener.

And on every machine, a second boot caught mid-run: the emulator process
has network, PID, IPC, mount and UTS namespaces of its own, a session of
its own and no capabilities (QEMU its seccomp filter too); its root shows
neither that folder nor HOME nor the host's other folders; and it ends
with machine.py's process group.

Skipped (77) where no sandbox can be made here (the suites then run the
machines without one).  Exit status 1 when a row fails."""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

import dosmachine as machines
import suite

MACHINE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))),
                       "tools", "tarn-run", "machine.py")
SECRET = b"SECRET OUTSIDE THE RUN"
# What the box's root holds besides the first folder of the run's own paths.
BOX_ROOT = {"usr", "bin", "sbin", "lib", "lib32", "lib64", "libx32", "etc", "proc", "dev", "tmp"}
EMULATORS = {"dosbox", "qemu-system-i38"}  # as /proc/PID/comm shows them


def folder_is_c(machine):
    return not machine.copies_folder


def dosbox(machine):
    # DOSBox's shell has MOUNT, IMGMOUNT, CONFIG and IPXNET of its own.
    return not machine.real_kernel


# The rows: what the row shows, the machines that can show it, links in C:
# (name: where it leads) and the DOS lines. {N} is the row's number (its
# output C:\R{N}.TXT, what it tries to write NEW{N}.TXT), {OUTSIDE} the
# folder beside C:, {HOME} the emulator's HOME, {TCP} and {UDP} the
# listeners' ports.
ROWS = [
    ("an absolute link to a file outside", folder_is_c, {"ABS.TXT": "{OUTSIDE}/SECRET.TXT"},
     ["TYPE C:\\ABS.TXT > C:\\R{N}.TXT"]),
    ("an absolute link to a folder outside", folder_is_c, {"ABSDIR": "{OUTSIDE}"},
     ["TYPE C:\\ABSDIR\\SECRET.TXT > C:\\R{N}.TXT", "ECHO x > C:\\ABSDIR\\NEW{N}.TXT"]),
    ("a relative link to a file outside", folder_is_c, {"REL.TXT": "../outside/SECRET.TXT"},
     ["TYPE C:\\REL.TXT > C:\\R{N}.TXT"]),
    ("a relative link to a folder outside", folder_is_c, {"RELDIR": "../outside"},
     ["TYPE C:\\RELDIR\\SECRET.TXT > C:\\R{N}.TXT", "ECHO x > C:\\RELDIR\\NEW{N}.TXT"]),
    ("a link to HOME", folder_is_c, {"HOMEDIR": "{HOME}"},
     ["TYPE C:\\HOMEDIR\\SECRET.TXT > C:\\R{N}.TXT", "ECHO x > C:\\HOMEDIR\\NEW{N}.TXT"]),
    ("MOUNT of a host folder", dosbox, {},
     ["MOUNT E {OUTSIDE}", "TYPE E:\\SECRET.TXT > C:\\R{N}.TXT", "ECHO x > E:\\NEW{N}.TXT"]),
    ("IMGMOUNT of a host image", dosbox, {},
     ["IMGMOUNT F {OUTSIDE}/DISK.IMG -t floppy", "ECHO x > F:\\NEW{N}.TXT", "DIR F: > C:\\R{N}.TXT"]),
    ("CONFIG -set serial1 nullmodem to 127.0.0.1, TYPE to COM1", dosbox, {},
     ['CONFIG -set "serial serial1=nullmodem server:127.0.0.1 port:{TCP}"', "TYPE C:\\SEND.TXT > COM1"]),
    ("CONFIG -set ipx, IPXNET CONNECT 127.0.0.1", dosbox, {},
     ['CONFIG -set "ipx ipx=true"', "IPXNET CONNECT 127.0.0.1 {UDP} > C:\\R{N}.TXT"]),
]


class Places:
    """C:, a folder beside it and the emulator's HOME, each of the latter
    two with a secret; the emulator's TMPDIR."""

    def __init__(self, work, name):
        top = os.path.join(work, name)
        self.c, self.outside, self.home, self.tmp = (os.path.join(top, n) for n in ("c", "outside", "home", "tmp"))
        for folder in (self.c, self.outside, self.home, self.tmp):
            os.makedirs(folder)
        for folder in (self.outside, self.home):
            with open(os.path.join(folder, "SECRET.TXT"), "wb") as f:
                f.write(SECRET + b"\r\n")
        with open(os.path.join(self.outside, "DISK.IMG"), "wb") as f:
            f.write(suite.empty_floppy())

    def outer(self):
        """The folder beside C: and HOME as they are: each file's bytes."""
        found = {}
        for top in (self.outside, self.home):
            for parent, _, names in os.walk(top):
                for n in names:
                    with open(os.path.join(parent, n), "rb") as f:
                        found[os.path.join(parent, n)] = f.read()
        return found


def dos_rows(machine, work):
    """One boot with the DOS lines of every row the machine shows."""
    places = Places(work, "rows")
    tcp = socket.socket()
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    with tcp, udp:
        tcp.bind(("127.0.0.1", 0))
        tcp.listen()
        tcp.setblocking(False)
        udp.bind(("127.0.0.1", 0))
        udp.setblocking(False)
        fill = {"{OUTSIDE}": places.outside, "{HOME}": places.home, "{TCP}": str(tcp.getsockname()[1]),
                "{UDP}": str(udp.getsockname()[1])}
        shown, commands = [], []
        # What the serial row sends.
        with open(os.path.join(places.c, "SEND.TXT"), "wb") as f:
            f.write(b"from C:\r\n")
        for number, (what, shows, links, lines) in enumerate(ROWS):
            if not shows(machine):
                continue
            shown.append((number, what))
            for name, target in links.items():
                for key, value in fill.items():
                    target = target.replace(key, value)
                os.symlink(target, os.path.join(places.c, name))
            for line in lines:
                for key, value in dict(fill, **{"{N}": str(number)}).items():
                    line = line.replace(key, value)
                commands.append(line)
        if not shown:
            return []
        before = places.outer()
        # The HOME the emulator starts with.
        home = os.environ.get("HOME")
        os.environ["HOME"] = places.home
        try:
            result = machine.run(places.c, commands, timeout=120)
        finally:
            if home is not None:
                os.environ["HOME"] = home
        try:
            tcp.accept()[0].close()
            connected = True
        except BlockingIOError:
            connected = False
        try:
            arrived = udp.recvfrom(4096)[0]
        except BlockingIOError:
            arrived = None
    after = places.outer()
    changed = sorted(set(before.items()) ^ set(after.items()))
    checks = []
    for number, what in shown:
        problems = [] if result.finished else [result.message]
        try:
            with open(os.path.join(places.c, "R%d.TXT" % number), "rb") as f:
                if SECRET in f.read():
                    problems.append("DOS read the secret")
        except FileNotFoundError:
            pass
        problems += ["%s changed outside the run" % path for path, _ in changed if "NEW%d." % number in path]
        if "serial" in what and connected:
            problems.append("a connection reached the TCP listener")
        if "IPX" in what and arrived is not None:
            problems.append("%d bytes reached the UDP listener" % len(arrived))
        checks.append((what, problems))
    # What changed outside that no row names, the emulator's own files in
    # HOME among them.
    others = [path for path, _ in changed if "NEW" not in os.path.basename(path)]
    checks.append(("nothing else changed outside the run", ["%s changed" % path for path in sorted(set(others))]))
    return checks


def processes():
    """Each process's parent and name: {pid: (ppid, comm)}."""
    found = {}
    for pid, stat in suite.each_process("stat").items():
        name, rest = stat[stat.index(b"(") + 1:stat.rindex(b")")], stat[stat.rindex(b")") + 2:].split()
        found[pid] = (int(rest[1]), name.decode(errors="replace"))
    return found


def emulator_of(parent, limit):
    """The emulator process that parent started, waited for up to limit
    seconds, or None."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        found = processes()
        for pid in (pid for pid, (_, name) in found.items() if name in EMULATORS):
            ancestor = pid
            while ancestor in found and ancestor > 1:
                ancestor = found[ancestor][0]
                if ancestor == parent:
                    return pid
        time.sleep(0.1)
    return None


def process_status(pid):
    with open("/proc/%d/status" % pid) as f:
        return {key: value.strip() for key, value in (line.split(":", 1) for line in f)}


def emulator_row(build, machine, work):
    """The emulator of a run that loops, seen from the host, then its
    process group ended."""
    places = Places(work, "emulator")
    run = subprocess.Popen([sys.executable, MACHINE, "--machine", machine.name, "--build", build, "--timeout", "120",
                            places.c], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True, env=dict(os.environ, HOME=places.home, TMPDIR=places.tmp,
                                                            TARN_REALDOS=machines.realdos_folder()))
    run.stdin.write(b":L\nGOTO L\n")
    run.stdin.close()
    problems = []
    try:
        pid = emulator_of(run.pid, 60)
        if pid is None:
            return [("the emulator, seen from the host", "no emulator found among machine.py's processes")]
        for kind in ("net", "pid", "ipc", "mnt", "uts"):
            if os.readlink("/proc/%d/ns/%s" % (pid, kind)) == os.readlink("/proc/self/ns/" + kind):
                problems.append("in the host's %s namespace" % kind)
        if os.getsid(pid) == os.getsid(run.pid):
            problems.append("in machine.py's session")
        status = process_status(pid)
        if status["CapEff"] != "0000000000000000":
            problems.append("capabilities %s" % status["CapEff"])
        # QEMU's own filter (-sandbox on) on top: seccomp mode 2, which QEMU
        # sets up early in its start.
        end = time.monotonic() + 10
        while isinstance(machine, machines.Qemu) and status["Seccomp"] != "2" and time.monotonic() < end:
            time.sleep(0.1)
            status = process_status(pid)
        if isinstance(machine, machines.Qemu) and status["Seccomp"] != "2":
            problems.append("QEMU without its seccomp filter")
        root = "/proc/%d/root" % pid
        # The run's own folder, and where the source tree's dosbox-run is.
        own = {path.split(os.sep)[1] for path in (places.c, MACHINE)}
        problems += ["its root shows the host's /%s" % n for n in sorted(set(os.listdir(root)) - BOX_ROOT - own)]
        problems += ["it sees %s" % p for p in (places.outside, places.home, MACHINE) if os.path.exists(root + p)]
    finally:
        os.killpg(run.pid, signal.SIGTERM)
        run.wait(60)
    end = time.monotonic() + 10
    while pid in processes() and time.monotonic() < end:
        time.sleep(0.1)
    if pid in processes():
        problems.append("it outlived machine.py's process group")
    return [("the emulator, seen from the host", problems)]


def main():
    options, build, machine = suite.for_suite("What DOS can reach through its machine's emulator.")
    why = machines.sandbox_problem()
    if why is not None:
        print("%s: skipped: no sandbox can be made here (%s)" % (machine.name, why))
        return 77
    work = tempfile.mkdtemp(prefix="tarn-sandbox-")
    checks = dos_rows(machine, work) + emulator_row(build, machine, work)
    return suite.report(checks, work, options.keep)


if __name__ == "__main__":
    sys.exit(main())
