"""A .COM, assembled here byte by byte, that makes a list of int 21h file
calls in order and exits with code 0, or with 1 at the first call that
sets the carry flag or whose answer differs from the one expected.

Each call is a tuple:
    ("create", NAME)        AH=3Ch, CX=0: create or empty NAME, its handle kept
    ("open", NAME)          AX=3D02h: open NAME for reading and writing
    ("seek", FROM, OFFSET)  AX=4200h + FROM (0 the start, 2 the end), CX:DX=OFFSET
    ("write", BYTES)        AH=40h, CX=len(BYTES): a write of 0 bytes too
    ("date", DATE, TIME)    AX=5700h: the file's date and time words must be these
    ("close",)              AH=3Eh
The calls after an open or create use its handle."""

import struct

INT21 = b"\xCD\x21"
# A failure jumps over "jmp near failure" when it did not happen (8086
# conditional jumps reach 127 bytes only).
JC = b"\x73\x03\xE9"   # jnc over; jmp near
JNZ = b"\x74\x03\xE9"  # jz over; jmp near
MOV_BX_AX = b"\x89\xC3"
EXIT_0 = b"\xB8\x00\x4C" + INT21
EXIT_1 = b"\xB8\x01\x4C" + INT21


def word(value):
    return struct.pack("<H", value & 0xFFFF)


def program(calls):
    """The .COM's bytes: the code, then the names and the data it writes."""
    data = [call[1].encode("ascii") + b"\0" if call[0] in ("create", "open") else
            call[1] if call[0] == "write" else b"" for call in calls]
    # The code's length does not depend on where the data lies.
    length = len(assemble(calls, [0] * len(calls)))
    addresses, at = [], 0x100 + length
    for piece in data:
        addresses.append(at)
        at += len(piece)
    return assemble(calls, addresses) + b"".join(data)


def assemble(calls, addresses):
    code, jumps = bytearray(), []

    def checked(*parts, jump=JC):
        for part in parts:
            code.extend(part)
        code.extend(jump + b"\0\0")
        jumps.append(len(code) - 2)

    for (kind, *arguments), address in zip(calls, addresses):
        if kind == "create":
            checked(b"\xB4\x3C\x31\xC9", b"\xBA" + word(address), INT21)   # mov ah,3Ch; xor cx,cx; mov dx
            code.extend(MOV_BX_AX)
        elif kind == "open":
            checked(b"\xB8\x02\x3D", b"\xBA" + word(address), INT21)        # mov ax,3D02h; mov dx
            code.extend(MOV_BX_AX)
        elif kind == "seek":
            start, offset = arguments
            checked(b"\xB8" + word(0x4200 + start), b"\xB9" + word(offset >> 16), b"\xBA" + word(offset), INT21)
        elif kind == "write":
            checked(b"\xB4\x40\xB9" + word(len(arguments[0])), b"\xBA" + word(address), INT21)
            checked(b"\x39\xC8", jump=JNZ)                                 # cmp ax,cx: all of it written
        elif kind == "date":
            date, clock = arguments
            checked(b"\xB8\x00\x57", INT21)
            checked(b"\x81\xFA" + word(date), jump=JNZ)                     # cmp dx,date
            checked(b"\x81\xF9" + word(clock), jump=JNZ)                    # cmp cx,time
        elif kind == "close":
            checked(b"\xB4\x3E", INT21)
        else:
            raise ValueError(kind)
    code.extend(EXIT_0)
    failure = len(code)
    code.extend(EXIT_1)
    for at in jumps:
        code[at:at + 2] = word(failure - (at + 2))
    return bytes(code)
