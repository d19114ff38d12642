# MEMOUT.COM - writes "MEM:", the size in bytes of the memory block DOS
# gave it (PSP offset 2 minus its PSP segment, times 16) in decimal, and
# CR LF to standard output, and ends with exit code 0.  A test also wraps
# it in .EXE headers, where its code may lie elsewhere than at PSP:100h,
# so it takes the PSP from DS, as DOS passes it, and its own data from CS.
        .include "dos.inc"
        .globl _start
_start:
        mov PSP_END_SEGMENT, %ax # first segment past our block
        mov %ds, %cx
        sub %cx, %ax            # paragraphs
        push %cs
        pop %ds
        mov $16, %cx
        mul %cx                 # DX:AX = bytes
        mov $STDOUT, %bx
        mov $s_mem, %si
        push %ax
        call puts
        pop %ax
        call write_u32
        call crlf
        EXIT 0

s_mem:  .asciz "MEM:"
