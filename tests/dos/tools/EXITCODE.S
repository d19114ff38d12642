# EXITCODE.COM N - end with exit code N (decimal 0..255, taken modulo 256),
# so a test can check how a caller passes a command's exit code on.
        .include "dos.inc"
        .globl _start
_start:
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        call parse_dec          # no digits gives 0
        mov $0x4c, %ah
        int $0x21
