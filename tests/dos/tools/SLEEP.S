# SLEEP.COM N - waits N timer ticks (18.2 a second) and ends with exit
# code 0, so that a test can act on the host while a DOS command runs.
        .include "dos.inc"
        .globl _start
_start:
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        call parse_dec          # no digits: no wait
        mov %ax, %cx
        call ticks
        mov %dx, %bx
1:      call ticks
        sub %bx, %dx
        cmp %cx, %dx
        jb 1b
        mov $0x4c00, %ax
        int $0x21
