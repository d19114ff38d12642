# ONBREAK.COM PROGRAM [TAIL] - runs PROGRAM (its full path, with
# extension) with the command tail TAIL under an int 23h handler that ends
# the program on Ctrl-C, as a command processor's does, but without
# remembering the break, so the batch around goes on.  Ends with the
# program's exit code, or 123 when Ctrl-C ended it (termination type 1),
# 4 when it cannot be run.
        .include "dos.inc"
        .include "exec_tail.inc"
        .globl _start
_start:
        KEEP_IMAGE_ONLY
        mov $0x2523, %ax        # int 23h: end the program
        mov $abort, %dx
        int $0x21
        mov $PSP_COMMAND_TAIL + 1, %si
        call exec_tail_or_fail
        cmp $1, %ah
        jne 3f
        mov $123, %al
3:      mov $0x4c, %ah
        int $0x21

# Carry set and a far return: DOS ends the process that met the Ctrl-C.
abort:
        stc
        lret

        .bss
stack:          .space 256
stack_top:
