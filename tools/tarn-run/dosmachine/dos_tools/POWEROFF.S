# POWEROFF.COM [N [PORT TEXT]] - ends the test machine: with PORT, first
# tells the host TEXT there (host.inc), then writes N (0..255, default 0)
# to I/O port F4h, where QEMU's isa-debug-exit device sits; QEMU then exits
# with status 2N+1. Ends with exit code 1 when nothing took the write, as
# on any other machine.
        .include "dos.inc"
        .include "host.inc"
        .globl _start
_start:
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        call parse_dec          # no digits gives 0
        push %ax
        call tell_host
        pop %ax
        out %al, $0xf4
        EXIT 1
