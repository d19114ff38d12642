# UMBLINK.COM [0|1] - sets the upper-memory link (int 21h AX=5803h), as a
# program that loads others high may leave it, when given, and writes
# "LINK:" and the link state after (AX=5802h: 0 or 1, "-" where DOS has no
# link) and CR LF to standard output.  Exit code 0.
        .include "dos.inc"
        .globl _start
_start:
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        call parse_dec
        jc 1f
        mov %ax, %bx
        mov $0x5803, %ax
        int $0x21
1:      mov $STDOUT, %bx
        mov $s_link, %si
        call puts
        mov $0x5802, %ax
        int $0x21
        mov $'-', %dl
        jc 2f
        mov $'0', %dl
        add %al, %dl
2:      mov %dl, state
        mov $state, %si
        call puts
        call crlf
        EXIT 0

s_link: .asciz "LINK:"
state:  .asciz "?"
