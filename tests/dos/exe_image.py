"""DOS .EXE files made around the tiny-model test tools, for the tests
that need an .EXE program: one that asks for a given amount of memory, one
loaded high, one with a Windows header."""

import struct

PARAGRAPH = 16
# Room behind a tool's code for its BSS and its stack.
SPARE = 2048


def exe(code, min_alloc, max_alloc, windows=False):
    """An .EXE around a tiny-model program (a .COM image): the image is the
    code and SPARE bytes; CS:IP = image - 10h : 100h, so the code sees
    itself at offset 100h, and SS:SP the top of the image.  With windows,
    the header points to an "NE" header, as a Windows program's does."""
    image = code + bytes(SPARE)
    header = bytearray(0x50 if windows else 0x20)
    size = len(header) + len(image)
    struct.pack_into("<2s13H", header, 0, b"MZ", size % 512, (size + 511) // 512, 0, len(header) // PARAGRAPH,
                     min_alloc, max_alloc, 0, len(image), 0, 0x100, 0xFFF0, 0x40 if windows else 0x1C, 0)
    if windows:
        struct.pack_into("<I2s", header, 0x3C, 0x40, b"NE")
    return bytes(header) + image


def asking(code, paragraphs):
    """An .EXE that asks for this many paragraphs, its PSP included.  DOS
    counts the image in whole pages, less the header."""
    header = exe(code, 0, 0)
    pages, header_paragraphs = struct.unpack_from("<HxxH", header, 4)
    return exe(code, 0, paragraphs - 0x10 - (pages * 32 - header_paragraphs))
