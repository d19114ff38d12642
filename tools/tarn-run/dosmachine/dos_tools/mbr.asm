; Master boot record of the real-DOS test disk (nasm -f bin).
; The BIOS loads it at 0000:7C00 with the boot drive in DL. It moves itself
; to 0000:0600, so that the partition's boot sector can be read to 7C00,
; finds the active partition, reads that partition's first sector through
; the int 13h extensions (LBA, the partition's start as the table gives it)
; and jumps to it with DL still the drive and DS:SI on the table entry, as
; DOS boot sectors expect. The partition table itself is written by the
; tool that makes the disk image; only the 446 bytes of code come from here.

        bits 16
        org 0x0600

start:  cli
        xor ax, ax
        mov ss, ax
        mov sp, 0x7c00
        mov ds, ax
        mov es, ax
        sti
        cld
        mov si, 0x7c00
        mov di, 0x0600
        mov cx, 256
        rep movsw
        jmp 0:moved

moved:  mov si, table
        mov cx, 4
.find:  cmp byte [si], 0x80
        je found
        add si, 16
        loop .find
        mov si, msg_none
        jmp fail

found:  mov eax, [si + 8]               ; first sector of the partition
        mov [packet.lba], eax
        push si
        mov si, packet
        mov ah, 0x42                    ; int 13h AH=42h: extended read
        int 0x13
        pop si
        mov bx, msg_read
        jc .error
        cmp word [0x7dfe], 0xaa55
        mov bx, msg_sign
        jne .error
        jmp 0:0x7c00
.error: mov si, bx

; fail: show the text at SI through the BIOS and stop.
fail:   lodsb
        or al, al
        jz .stop
        mov ah, 0x0e
        mov bx, 7
        int 0x10
        jmp fail
.stop:  hlt
        jmp .stop

packet: db 16, 0
        dw 1                            ; one sector
        dw 0x7c00, 0                    ; to 0000:7C00
.lba:   dd 0, 0

msg_none: db "MBR: no active partition", 0
msg_read: db "MBR: cannot read the boot sector", 0
msg_sign: db "MBR: boot sector without 55AA", 0

        times 446 - ($ - $$) db 0
table:
