# CHAIN.COM - writes the memory-control-block chain to standard output,
# one block a line: its header's segment, its owner (0: free) and its size
# in paragraphs, in decimal, from the first block (int 21h AH=52h) to the
# last ("Z").  Two listings made at the same point of a batch are equal
# when no memory was lost or moved between them.  Exit code 0.
        .include "dos.inc"
        .globl _start
_start:
        mov $STDOUT, %bx
        mov $0x52, %ah
        int $0x21
        mov %es:-2(%bx), %ax
        mov $STDOUT, %bx
1:      mov %ax, %es
        push %ax
        xor %dx, %dx
        call write_u32
        mov $blank, %si
        call puts
        mov %es:MCB_OWNER, %ax
        call write_u32
        call puts
        mov %es:MCB_SIZE, %ax
        call write_u32
        call crlf
        pop %ax
        cmpb $MCB_LAST, %es:MCB_TYPE
        je 2f
        add %es:MCB_SIZE, %ax
        inc %ax
        jmp 1b
2:      EXIT 0

blank:  .asciz " "
