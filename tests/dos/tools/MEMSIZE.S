# MEMSIZE.COM FILE - writes into FILE the size in bytes of the memory
# block DOS gave this program: (end segment at PSP offset 2 - own
# segment) * 16, in decimal and CR LF.  Tells a test how much memory a
# child program still gets.
        .include "dos.inc"
        .globl _start
_start:
        call create_arg_file    # BX = handle
        mov PSP_END_SEGMENT, %ax # first segment past our block
        mov %cs, %cx
        sub %cx, %ax            # paragraphs
        mov $16, %cx
        mul %cx                 # DX:AX = bytes
        call write_u32
        call crlf
        call close
        EXIT 0
