# HOLE.COM PROGRAM [TAIL] - runs PROGRAM (its full path, with extension)
# with the command tail TAIL, and ends with its exit code.  Before that it
# takes the top of memory: one paragraph at the very top, a free block of
# 4 KB below it, and one paragraph below that, all three with last-fit
# allocation.  PROGRAM then gets the large block below, and a free block
# lies above it: the layout in which a program that expects to end at the
# top of memory has to cope with something else being there.
        .include "dos.inc"
        .globl _start
_start:
        mov $stack_top, %sp
        mov $stack_top + 15, %bx
        shr $4, %bx
        mov $0x4a, %ah          # keep only our image and stack
        int $0x21
        mov $0x5801, %ax        # last fit
        mov $2, %bx
        int $0x21
        mov $1, %bx
        mov $0x48, %ah
        int $0x21
        mov $0x100, %bx
        mov $0x48, %ah
        int $0x21
        mov %ax, %bp            # the 4 KB to free
        mov $1, %bx
        mov $0x48, %ah
        int $0x21
        mov $0x5801, %ax        # first fit again
        xor %bx, %bx
        int $0x21
        mov %bp, %es
        mov $0x49, %ah
        int $0x21
        push %cs
        pop %es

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
        mov %cs, %bx            # DOS 2 keeps no register across EXEC
        mov %bx, %ss
        mov $stack_top, %sp
        mov %bx, %ds
        mov %bx, %es
        mov $msg_noexec, %si
        mov $4, %al
        jc fail
        mov $0x4d, %ah
        int $0x21
        mov $0x4c, %ah
        int $0x21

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
