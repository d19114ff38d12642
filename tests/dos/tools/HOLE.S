# HOLE.COM PROGRAM [TAIL] - runs PROGRAM (its full path, with extension)
# with the command tail TAIL, and ends with its exit code.  Before that it
# takes the top of memory: one paragraph at the very top, a free block of
# 4 KB below it, and one paragraph below that, all three with last-fit
# allocation.  PROGRAM then gets the large block below, and a free block
# lies above it: the layout in which a program that expects to end at the
# top of memory has to cope with something else being there.
        .include "dos.inc"
        .include "exec_tail.inc"
        .globl _start
_start:
        KEEP_IMAGE_ONLY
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

        mov $PSP_COMMAND_TAIL + 1, %si
        call exec_tail_or_fail
        mov $0x4c, %ah
        int $0x21

        .bss
stack:          .space 256
stack_top:
