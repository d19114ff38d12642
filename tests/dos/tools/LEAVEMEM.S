# LEAVEMEM.COM BYTES PROGRAM [TAIL] - runs PROGRAM (its full path, with
# extension) with the command tail TAIL, and ends with its exit code, after
# taking memory until the largest free block holds BYTES bytes (rounded
# down to paragraphs): DOS gives a .COM the largest block, less what the
# copy of the environment may take from it.  Each free block larger than
# that is allocated whole; the first of them, the largest, is shrunk so
# that its top becomes the free block of BYTES.  Exit code 2 without a
# number, 4 when PROGRAM could not be run.
        .include "dos.inc"
        .include "exec_tail.inc"
        .globl _start
_start:
        KEEP_IMAGE_ONLY
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        call parse_dec
        jc 3f
        shr $4, %ax
        mov %ax, %bp            # paragraphs to leave
        xor %di, %di            # no block shrunk yet

1:      mov $0xffff, %bx        # fails, with the largest block in BX
        mov $0x48, %ah
        int $0x21
        cmp %bp, %bx
        jbe 2f
        mov $0x48, %ah
        int $0x21
        jc 2f
        or %di, %di
        jnz 1b
        inc %di
        sub %bp, %bx
        dec %bx                 # the free block's header
        mov %ax, %es
        mov $0x4a, %ah
        int $0x21
        push %cs
        pop %es
        jmp 1b

2:      call exec_tail_or_fail
        mov $0x4c, %ah
        int $0x21
3:      mov $msg_usage, %si
        mov $2, %al
        jmp fail

msg_usage:      .asciz "usage: LEAVEMEM BYTES PROGRAM [TAIL]"

        .bss
stack:          .space 256
stack_top:
