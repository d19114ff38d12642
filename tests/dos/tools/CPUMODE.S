# CPUMODE.COM FILE - writes into FILE "V86" when the processor runs in
# protected mode, "REAL" when it does not, and CR LF. The PE bit of the
# machine status word tells: a DOS program that sees it set runs in
# virtual-8086 mode under a memory manager. SMSW, unlike MOV from CR0,
# is allowed in virtual-8086 mode.
        .include "dos.inc"
        .globl _start
_start:
        call create_arg_file    # BX = handle
        smsw %ax
        mov $s_real, %si
        test $1, %al
        jz 1f
        mov $s_v86, %si
1:      call puts
        call crlf
        call close
        EXIT 0

s_real: .asciz "REAL"
s_v86:  .asciz "V86"
