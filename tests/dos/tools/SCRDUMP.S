# SCRDUMP.COM FILE - writes the visible text screen into FILE: one line per
# row, trailing blanks trimmed, CR LF line ends.  Rows come from the BIOS
# data area (0040:0084 holds rows - 1; 0 means 25), columns from 0040:004A,
# the start of the shown page from 0040:004E, text from segment B800h.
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
row:    mov $line, %di
        mov cols, %cx
2:      mov %es:(%si), %al      # character; the attribute byte is skipped
        add $2, %si
        or %al, %al             # never-written cells hold 0: show as blank
        jnz 3f
        mov $BLANK, %al
3:      mov %al, (%di)
        inc %di
        loop 2b
4:      cmp $line, %di          # trim trailing blanks
        je 5f
        cmpb $BLANK, -1(%di)
        jne 5f
        dec %di
        jmp 4b
5:      movb $CR, (%di)
        movb $LF, 1(%di)
        add $2, %di
        mov $line, %dx
        mov %di, %cx
        sub %dx, %cx
        call write
        decw rows
        jnz row
        call close
        EXIT 0

        .bss
rows:   .space 2
cols:   .space 2
line:   .space 260
