# KEYS.COM TEXT - puts the keys of TEXT into the BIOS keyboard buffer, as
# if typed, for the next program that reads the keyboard.  "~" stands for
# Enter.  One blank after the name only separates it from TEXT; further
# blanks are keys.  Exit code 1 when the buffer (15 keys) is full.
        .include "dos.inc"
        .globl _start
_start:
        mov $PSP_COMMAND_TAIL + 1, %si
        mov %si, %di
        xor %ax, %ax
        mov PSP_COMMAND_TAIL, %al
        add %ax, %di            # DI = end of the tail text
        cmp %di, %si
        jae done
        cmpb $BLANK, (%si)      # drop the separating blank
        je 1f
        cmpb $TAB, (%si)
        jne next
1:      inc %si
next:   cmp %di, %si
        jae done
        lodsb
        xor %ch, %ch            # plain key: scan code 0
        mov %al, %cl
        cmp $'~', %al
        jne 2f
        mov $0x1c0d, %cx        # Enter: scan code 1Ch, CR
2:      mov $0x05, %ah
        int $0x16               # AL = 0 stored, 1 buffer full
        or %al, %al
        jz next
        EXIT 1
done:   EXIT 0
