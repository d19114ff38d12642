"""How every DOS machine and tarn-run find out an exit code in DOS: a batch
file that writes ERRORLEVEL, in decimal, into a file.

It finds the code in eight halvings of 0..255, each an "IF ERRORLEVEL n"
(true for a code of n or more) and a GOTO, so it needs no environment
space, which a command processor may lack, and runs a handful of lines
whatever the code, even on a shell that reads a batch file line by line
from the disk. The file holds the code and CR LF (no shell of ours takes a
digit before ">" for a handle number)."""


def batch(target, by_variable=False):
    """The batch file's bytes; target is where the code goes (bytes: a DOS
    path, or b"%1" for the batch file's first argument). by_variable: the
    shell knows %ERRORLEVEL% (FreeCOM), which is read instead; FreeCOM's
    IF stops working after a REN in the same batch ("Syntax error.")."""
    if by_variable:
        return b"@ECHO %%ERRORLEVEL%%>%s\r\n" % target
    lines = [b"@ECHO OFF"]

    def halve(low, high):
        if low == high:
            lines.extend([b"ECHO %d>%s" % (low, target), b"GOTO END"])
            return
        middle = (low + high + 1) // 2
        lines.append(b"IF ERRORLEVEL %d GOTO G%d" % (middle, middle))
        halve(low, middle - 1)
        lines.append(b":G%d" % middle)
        halve(middle, high)

    halve(0, 255)
    lines.append(b":END")
    return b"".join(line + b"\r\n" for line in lines)


def read(data):
    """The code in a file the batch wrote (its bytes), or None."""
    try:
        return int(data) if data is not None else None
    except ValueError:
        return None
