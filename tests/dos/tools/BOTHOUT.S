# BOTHOUT.COM FILE PROGRAM [TAIL] - runs PROGRAM (its full path, with
# extension) with the command tail TAIL and both standard output and
# standard error on FILE, created or emptied first, and ends with its exit
# code.  It is what a shell line "PROGRAM TAIL > FILE" does when the shell
# also puts handle 2 there: a program started from the shell writes into
# one file what a person at the screen sees, its error lines among the
# rest in the order they came.  Standard input stays as it was.  Exit
# code 2 when no file is named, 3 when it cannot be made, 4 when PROGRAM
# cannot be run (the message then goes into FILE).
        .include "dos.inc"
        .include "exec_tail.inc"
        .globl _start
_start:
        KEEP_IMAGE_ONLY
        call create_arg_file    # BX = its handle
        mov $STDOUT, %cx        # int 21h AH=46h: handle CX becomes a copy of BX
        mov $0x46, %ah
        int $0x21
        mov $STDERR, %cx
        mov $0x46, %ah
        int $0x21
        call close              # the copies hold the file
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        mov $arg_name, %di      # past the file's name
        call get_word
        call exec_tail_or_fail
        mov $0x4c, %ah
        int $0x21

        .bss
stack:          .space 256
stack_top:
