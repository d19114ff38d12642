"""The DOS environment that the helper inherits from the shell that runs
tarn-run's batch: the variables of --env, and spare room for the
command's own SET and PATH lines.

DOS copies an environment for a program it starts into a block just the
size of its variables (DOSBox's a little larger), and the command
processor that the helper starts works in a copy of that: no machine's
took a SET of 100 bytes and another of 100 (measured). So the batch puts a spare variable,
ROOM_NAME, into the shell's environment (whose SHELL line gives it room:
real_dos.py), the copies carry it along, and the command's first line,
tarn-run's own, clears it: its bytes are the command's to use.

The variables go in by SETENV.COM, from a file: a SET line would take
| < > for a pipe or a redirection and % for a variable, and MS-DOS
4.00's shell reads at most 127 bytes of a batch line."""

import string

ROOM_NAME = b"TARNROOM"
# Enough that the command can SET and PATH 512 bytes of new variables on
# every machine and command processor (measured: five SETs, 515 bytes in
# all; with a spare of 500 SvarCOM 2025.1 took no sixth). MS-DOS 4.00's SET
# leaves the tail of a variable this long in place, as a string with no
# name (353 of these 609 bytes), and still has the room.
ROOM_BYTES = 600
ROOM_LINE = b"@SET " + ROOM_NAME + b"=\n"
# What --env's variables may take in all, NAME=VALUE and a NUL each: with
# the spare and the shell's own, within the room that the boot's shell
# gets (real_dos.py) and that DOSBox's has, which is fixed (measured: it
# took a spare of 1,024 bytes beside its PATH and COMSPEC, not one of 1,100).
VARIABLES_BYTES = 400
# What a name may hold: what every DOS shell's SET takes as a name, and
# nothing that a batch line would read as more than a name.
NAME_CHARACTERS = frozenset(string.ascii_uppercase + string.digits + "_-$#@!&~^'.")


class VariableError(Exception):
    """A --env that cannot go into DOS's environment; the message says why."""


def variable(text, host):
    """--env NAME=VALUE, or --env NAME with the value from host (the
    host's environment), as (NAME, VALUE) in code page 437: the name in
    capitals, as DOS's SET stores it."""
    name, equals, value = text.partition("=")
    if not equals:
        if name not in host:
            raise VariableError("--env %s: the host's environment has no %s" % (name, name))
        value = host[name]
    shown = name.upper()
    if not shown or any(c not in NAME_CHARACTERS for c in shown):
        raise VariableError("--env: '%s' is no DOS variable name (letters, digits and _-$#@!&~^'. only)" % name)
    if shown.encode() == ROOM_NAME:
        raise VariableError("--env: %s is tarn-run's own variable" % shown)
    if not value:
        raise VariableError("--env %s: an empty value sets nothing in DOS" % shown)
    if any(c in value for c in "\r\n\0"):
        raise VariableError("--env %s: a value cannot hold a line end or a NUL" % shown)
    try:
        data = value.encode("cp437")
    except UnicodeEncodeError as error:
        bad = value[error.start]
        if "\udc80" <= bad <= "\udcff":
            raise VariableError("--env %s: the value is not UTF-8 text" % shown)
        raise VariableError('--env %s holds "%s" (U+%04X), which code page 437 lacks' % (shown, bad, ord(bad)))
    return shown.encode(), data


def variables(texts, host):
    """Every --env as (NAME, VALUE), the last of one name winning, within
    VARIABLES_BYTES in all."""
    chosen = {}
    for text in texts:
        name, value = variable(text, host)
        chosen.pop(name, None)
        chosen[name] = value
    size = sum(len(name) + 1 + len(value) + 1 for name, value in chosen.items())
    if size > VARIABLES_BYTES:
        raise VariableError("--env's variables take %d bytes of DOS's environment (NAME=VALUE and a NUL each);"
                            " at most %d fit" % (size, VARIABLES_BYTES))
    return tuple(chosen.items())


def entries(chosen, room):
    """SETENV.COM's file: each variable NAME=VALUE and a NUL, and with
    room the spare variable last."""
    data = b"".join(name + b"=" + value + b"\0" for name, value in chosen)
    return data + (ROOM_NAME + b"=" + b"." * ROOM_BYTES + b"\0" if room else b"")
