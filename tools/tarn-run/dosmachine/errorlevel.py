"""How every DOS machine and tarn-run find out an exit code in DOS: batch
files that write ERRORLEVEL, in decimal, into a file.

"IF NOT ERRORLEVEL n" (true for a code below n) lines hand over, without
CALL, to the first batch file whose range holds the code: NAME.BAT picks
one of sixteen, NAMEh.BAT the code among its sixteen, and NAMEW.BAT writes
it. Handing over ends the batch file that hands over and keeps
ERRORLEVEL, so no line of a range the code is not in runs, and no file
is read to its end or searched for a label (a GOTO has the shell read
its batch file again from the start, a line at a time from the disk,
which took a real DOS over a second for a code of 255). No line but
NAMEW.BAT's holds a redirection: a shell opens the file of a line's
redirection before it looks at the line's IF. No environment space is
needed, which a command processor may lack. The file holds the code and
CR LF (no shell of ours takes a digit before ">" for a handle number).

SvarCOM ends every batch file in progress when one starts another without
CALL, the one that CALLed NAME.BAT too: for it each range is CALLed, on a
line that holds both of its bounds ("IF ERRORLEVEL lo IF NOT ERRORLEVEL
hi"), so that only the range of the code runs and the lines after it
come back to nothing."""


def files(name, folder, target, by_variable=False, hands_over=True):
    """The batch files, {file name: bytes}; CALL NAME.BAT, or hand over to
    it as a batch file's last line. folder: where they lie, as DOS names
    it (b"D:\\"); target: where the code goes (bytes: a DOS path, or b"%1"
    for NAME.BAT's first argument). by_variable: the shell knows
    %ERRORLEVEL% (FreeCOM), which NAME.BAT alone reads instead; FreeCOM's
    IF stops working after a REN in the same batch ("Syntax error.").
    hands_over: a batch file that starts another without CALL ends, and
    the one that CALLed it goes on (all shells but SvarCOM)."""
    def text(lines):
        return b"".join(line + b"\r\n" for line in lines)

    def calls(low, high, batch, arguments):
        """A line that CALLs batch for the codes from low below high."""
        upper = b" IF NOT ERRORLEVEL %d" % high if high < 256 else b""
        return b"IF ERRORLEVEL %d%s CALL %s%s%s %s" % (low, upper, folder, base, batch, arguments)

    base = name.encode()
    if by_variable:
        return {name + ".BAT": text([b"@ECHO %%ERRORLEVEL%%>%s" % target])}
    if not hands_over:
        out = {name + ".BAT": text([b"@ECHO OFF"] + [calls(16 * h, 16 * h + 16, b"%d" % h, target)
                                                      for h in range(16)]),
               name + "W.BAT": text([b"@ECHO %1>%2"])}
        for h in range(16):
            out["%s%d.BAT" % (name, h)] = text([b"@ECHO OFF"] + [calls(code, code + 1, b"W", b"%d %s" % (code, target))
                                                              for code in range(16 * h, 16 * h + 16)])
        return out
    out = {name + ".BAT": text([b"@ECHO OFF"] +
                               [b"IF NOT ERRORLEVEL %d %s%s%d %s" % (16 * h + 16, folder, base, h, target)
                                for h in range(15)] + [b"%s%s15 %s" % (folder, base, target)]),
           name + "W.BAT": text([b"@ECHO %1>%2"])}
    for h in range(16):
        codes = range(16 * h, 16 * h + 16)
        out["%s%d.BAT" % (name, h)] = text(
            [b"@ECHO OFF"] + [b"IF NOT ERRORLEVEL %d %s%sW %d %s" % (code + 1, folder, base, code, target)
                              for code in codes[:-1]] + [b"%s%sW %d %s" % (folder, base, codes[-1], target)])
    return out


def read(data):
    """The code in a file the batch wrote (its bytes), or None."""
    try:
        return int(data) if data is not None else None
    except ValueError:
        return None
