"""TRQ files on the Python side: the record's layout as `trq layout` reports
it from the one field table (src/trq/trq_fields.h), requests written by
`trq make`, their fields read back, and text in the escapes that
`trq make --escapes` reads. Every field, its offset, size and option come
from `trq layout`; a field named here or by a caller is only one it uses."""

import os
import subprocess


class Layout:
    """Each field's offset, size and trq make option (fields and options keep
    the record's order), and the file's size."""

    def __init__(self, trq):
        self.fields, option_of = {}, {}
        for line in layout_lines(trq):
            words = line.split()
            if words[0] == "size":
                self.size = int(words[1])
            else:
                self.fields[words[0]] = (int(words[1]), int(words[2]))
                option_of[words[0]] = words[3]
        self.options = option_of

    def text(self, data, field):
        """A text field of a file's bytes, up to its NUL."""
        start, size = self.fields[field]
        raw = data[start:start + size]
        return raw[:raw.index(0)] if 0 in raw else raw

    def number(self, data, field):
        """An unsigned little-endian field of a file's bytes."""
        start, size = self.fields[field]
        return int.from_bytes(data[start:start + size], "little")

    def limit(self, field):
        """The most bytes a text field holds before its NUL."""
        return self.fields[field][1] - 1


def layout_lines(trq):
    """trq layout's lines: from trq-layout.txt beside trq, which the build
    writes with it, unless trq is newer; else from trq itself."""
    written = os.path.join(os.path.dirname(trq), "trq-layout.txt")
    try:
        if os.stat(written).st_mtime_ns >= os.stat(trq).st_mtime_ns:
            with open(written) as file:
                return file.read().splitlines()
    except OSError:
        pass
    return subprocess.run([trq, "layout"], check=True, capture_output=True, text=True).stdout.splitlines()


def escape(text):
    """text (str of code points below 256, or bytes) as `trq make --escapes`
    reads it: a backslash doubled, any byte outside printable ASCII as
    \\xHH."""
    if isinstance(text, bytes):
        text = text.decode("latin-1")
    return "".join("\\\\" if c == "\\" else c if 0x20 <= ord(c) < 0x7F else "\\x%02X" % ord(c) for c in text)


def make(trq, path, fields=None, extra=()):
    """Writes a request with `trq make --escapes`: fields by option name
    without its dashes (command, dir, processor, batch, output, show-data,
    ...), texts given as str or bytes; extra, more arguments as they are."""
    args = [trq, "make", "--escapes"]
    for name, value in (fields or {}).items():
        args += ["--" + name, escape(value) if isinstance(value, (str, bytes)) else str(value)]
    subprocess.run(args + list(extra) + ["--", path], check=True, stdout=subprocess.DEVNULL)


def program_request(trq, path, program, output):
    """A request that has program run REM from C:\\ (with C:\\T.BAT) into
    output: what the memory and fault suites start programs with."""
    make(trq, path, {"command": "REM", "dir": "C:\\", "processor": program, "batch": "C:\\T.BAT", "output": output})
