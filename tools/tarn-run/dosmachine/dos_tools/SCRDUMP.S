# SCRDUMP.COM FILE - writes the visible text screen into FILE: one line per
# row, trailing blanks trimmed, CR LF line ends.  Rows come from the BIOS
# data area (0040:0084 holds rows - 1; 0 means 25), columns from 0040:004A,
# the start of the shown page from 0040:004E, text from segment B800h.
# Rows gather in a buffer that goes out in a few writes, not one per row:
# each write to a disk file costs a real DOS a good deal.
        .include "dos.inc"
        .globl _start
_start:
        call create_arg_file    # BX = handle
        mov $0x40, %ax
        mov %ax, %es
        xor %dx, %dx
        mov %es:0x84, %dl
        inc %dx
        cmp $1, %dx
        jne 1f
        mov $25, %dx
1:      mov %dx, rows
        mov %es:0x4a, %ax
        or %ax, %ax             # keep a bogus width from overrunning line
        jnz 6f
        mov $80, %ax
6:      cmp $256, %ax
        jbe 7f
        mov $256, %ax
7:      mov %ax, cols
        mov %es:0x4e, %si       # offset of the shown page
        mov $0xb800, %ax
        mov %ax, %es
        mov $buffer, %di
row:    mov %di, %bp            # where this row starts
        mov cols, %cx
2:      mov %es:(%si), %al      # character; the attribute byte is skipped
        add $2, %si
        or %al, %al             # never-written cells hold 0: show as blank
        jnz 3f
        mov $BLANK, %al
3:      mov %al, (%di)
        inc %di
        loop 2b
4:      cmp %bp, %di            # trim trailing blanks
        je 5f
        cmpb $BLANK, -1(%di)
        jne 5f
        dec %di
        jmp 4b
5:      movb $CR, (%di)
        movb $LF, 1(%di)
        add $2, %di
        cmp $buffer + BUFFER - ROW, %di # room for one more row?
        jb 8f
        call flush
8:      decw rows
        jnz row
        call flush
        call close
        EXIT 0

# flush: write the buffer up to DI to handle BX; DI back at its start.
flush:  mov $buffer, %dx
        mov %di, %cx
        sub %dx, %cx
        call write
        mov $buffer, %di
        ret

        .equ ROW, 258           # the widest row and its CR LF
        .equ BUFFER, 8 * 1024

        .bss
rows:   .space 2
cols:   .space 2
buffer: .space BUFFER
