# KEYLEFT.COM FILE - takes every key still waiting in the BIOS keyboard
# buffer and writes them into FILE as one line: Enter as "~", a key
# without an ASCII code (AL 0 or E0h) as "{SS}" with its scan code in hex,
# then CR LF.  An empty line means no key was left over.
        .include "dos.inc"
        .globl _start
_start:
        call create_arg_file    # BX = handle
        mov $line, %di
1:      mov $0x01, %ah
        int $0x16
        jz 4f                   # ZF: buffer empty
        mov $0x00, %ah
        int $0x16               # AH = scan code, AL = ASCII
        cmp $CR, %al
        jne 2f
        mov $'~', %al
2:      or %al, %al
        jz 3f
        cmp $0xe0, %al
        je 3f
        stosb
        jmp 1b
3:      movb $'{', (%di)
        mov %ah, %al
        call hex_digit_hi
        mov %al, 1(%di)
        mov %ah, %al
        and $0x0f, %al
        call hex_digit
        mov %al, 2(%di)
        movb $'}', 3(%di)
        add $4, %di
        jmp 1b
4:      movb $CR, (%di)
        movb $LF, 1(%di)
        add $2, %di
        mov $line, %dx
        mov %di, %cx
        sub %dx, %cx
        call write
        call close
        EXIT 0

# hex_digit_hi: AL = hex digit of the high nibble of AL.
hex_digit_hi:
        shr $4, %al
# hex_digit: AL (0..15) as a hex digit.
hex_digit:
        add $'0', %al
        cmp $'9', %al
        jbe 1f
        add $('A' - '9' - 1), %al
1:      ret

        .bss
line:   .space 1024             # room for far more keys than the buffer holds
