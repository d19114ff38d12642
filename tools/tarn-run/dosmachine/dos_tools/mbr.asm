; Master boot record of the real-DOS test disk (nasm -f bin).
; The BIOS loads it at 0000:7C00 with the boot drive in DL. It moves itself
; to 0000:0600, so that the partition's boot sector can be read to 7C00,
; finds the active partition, reads that partition's first sector through
; the int 13h extensions (LBA, the partition's start as the table gives it)
; and jumps to it with DL still the drive and DS:SI on the table entry, as
; DOS boot sectors expect. The partition table itself is written by the
; tool that makes the disk image; only the 446 bytes of code come from here.
;
; A machine boots once a run. int 19h starts the boot again without a
; reset, and memory keeps what it held: the first boot leaves a mark in the
; BIOS's inter-application area (0040:00F0), and a boot that finds it there
; resets the machine, which QEMU (-no-reboot) ends with and reports on its
; machine protocol. So the host learns of every restart from QEMU, not
; from text on the screen that any program could write.

BOOT_MARK       equ 0x4e524154          ; "TARN"
boot_mark_at    equ 0x04f0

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

moved:  cmp dword [boot_mark_at], BOOT_MARK
        je again
        mov dword [boot_mark_at], BOOT_MARK
        mov si, table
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

; again: the second boot of a run: a reset through the keyboard controller.
again:  mov al, 0xfe
        out 0x64, al
.wait:  hlt
        jmp .wait

packet: db 16, 0
        dw 1                            ; one sector
        dw 0x7c00, 0                    ; to 0000:7C00
.lba:   dd 0, 0

msg_none: db "MBR: no active partition", 0
msg_read: db "MBR: cannot read the boot sector", 0
msg_sign: db "MBR: boot sector without 55AA", 0

        times 446 - ($ - $$) db 0
table:
