# POWEROFF.COM [N] - ends the test machine: writes N (0..255, default 0) to
# I/O port F4h, where QEMU's isa-debug-exit device sits; QEMU then exits
# with status 2N+1. Ends with exit code 1 when nothing took the write, as
# on any other machine.
        .include "dos.inc"
        .globl _start
_start:
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        call parse_dec          # no digits gives 0
        out %al, $0xf4
        EXIT 1
