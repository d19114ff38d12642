# ONBREAK.COM PROGRAM [TAIL] - runs PROGRAM (its full path, with
# extension) with the command tail TAIL under an int 23h handler that ends
# the program on Ctrl-C, as a command processor's does, but without
# remembering the break, so the batch around goes on.  Ends with the
# program's exit code, or 123 when Ctrl-C ended it (termination type 1),
# 4 when it cannot be run.
        .include "dos.inc"
        .globl _start
_start:
        mov $stack_top, %sp
        mov $stack_top + 15, %bx
        shr $4, %bx
        mov $0x4a, %ah          # keep only our image and stack
        int $0x21
        mov $0x2523, %ax        # int 23h: end the program
        mov $abort, %dx
        int $0x21
        mov $0x81, %si
        call skip_blanks
        mov $program, %di
        call get_word
        mov $tail + 1, %di      # the rest of our tail is PROGRAM's
        xor %cx, %cx
1:      lodsb
        cmp $CR, %al
        je 2f
        stosb
        inc %cx
        jmp 1b
2:      stosb
        mov %cl, tail
        mov %cs, block_tail + 2
        mov %cs, block_fcb1 + 2
        mov %cs, block_fcb2 + 2
        mov $0x4b00, %ax
        mov $program, %dx
        mov $block, %bx
        int $0x21
        mov %cs, %bx            # EXEC may keep no register
        mov %bx, %ss
        mov $stack_top, %sp
        mov %bx, %ds
        mov %bx, %es
        mov $msg_noexec, %si
        mov $4, %al
        jc fail
        mov $0x4d, %ah
        int $0x21
        cmp $1, %ah
        jne 3f
        mov $123, %al
3:      mov $0x4c, %ah
        int $0x21

# Carry set and a far return: DOS ends the process that met the Ctrl-C.
abort:
        stc
        lret

msg_noexec:     .asciz "cannot run the program"
block:          .word 0         # our environment
block_tail:     .word tail, 0
block_fcb1:     .word 0x5c, 0
block_fcb2:     .word 0x6c, 0

        .bss
program:        .space 128
tail:           .space 130
stack:          .space 256
stack_top:
