"""The output file as tarn-run reads it: DOS writes it, so it may be of any
size; tarn-run reads no more than its first LIMIT bytes, in blocks, and
never holds it whole. The same reader serves what the live output spools
of the stream."""

import os

# All of the output file that tarn-run reads and prints, on every machine:
# half the room of the QEMU machines' D: (16 MB), so that an output file
# there passes it before the disk fills up.
LIMIT = 8 << 20
BLOCK = 64 << 10


def shown_limit():
    return "%d MB (%s bytes)" % (LIMIT >> 20, format(LIMIT, ","))


class OutputFile:
    """An open file (file, binary) whose size is size: its first
    min(size, LIMIT) bytes (length) are read, at an offset or in blocks;
    over says it holds more."""

    def __init__(self, file, size):
        self.file, self.size = file, size
        self.length = min(size, LIMIT)
        self.over = size > LIMIT

    @classmethod
    def opened(cls, path):
        """The host file at path, or None where there is none."""
        try:
            file = open(path, "rb")
        except OSError:
            return None
        return cls(file, os.fstat(file.fileno()).st_size)

    def read(self, offset, count):
        """Up to count bytes from offset, within length."""
        count = max(min(count, self.length - offset), 0)
        return os.pread(self.file.fileno(), count, offset) if count else b""

    def blocks(self, start=0, end=None):
        """The bytes from start to end (length when None), a block at a
        time."""
        end = self.length if end is None else min(end, self.length)
        while start < end:
            block = self.read(start, min(BLOCK, end - start))
            if not block:
                return
            yield block
            start += len(block)

    def close(self):
        self.file.close()


def copied(blocks, size, path):
    """The first LIMIT bytes of a file given as blocks (of size bytes in
    all; from DOS's disk) written into a new file at path, as an
    OutputFile of that size."""
    left = LIMIT
    with open(path, "xb") as file:
        for block in blocks:
            file.write(block[:left])
            left -= len(block[:left])
            if not left:
                break
    output = OutputFile.opened(path)
    output.size, output.over = size, size > LIMIT
    return output


def same(one, other, start, end):
    """Whether two readers (OutputFile) hold the same bytes from start to
    end, block by block."""
    while start < end:
        count = min(BLOCK, end - start)
        block = one.read(start, count)
        if block != other.read(start, count) or len(block) != count:
            return False
        start += count
    return True
