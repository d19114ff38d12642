# CLS50.COM [50] - clears the screen by setting text mode 3; with the
# argument 50 it then loads the 8x8 font, which gives 50 lines on VGA.
        .include "dos.inc"
        .globl _start
_start:
        mov $0x0003, %ax
        int $0x10
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        call parse_dec
        jc 1f
        cmp $50, %ax
        jne 1f
        mov $0x1112, %ax
        xor %bl, %bl
        int $0x10
1:      EXIT 0
