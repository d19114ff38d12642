# FINDDOT.COM - stays resident on the DOSBox machine and takes the dot off
# the end of a name that FindFirst and FindNext (int 21h AH=4Eh, AH=4Fh)
# put into the DTA.  DOSBox 0.74's FAT driver gives a file without an
# extension as "MAKEFILE.", where DOS gives "MAKEFILE"; DJGPP's make, which
# compares the name it finds with the one it looks for, then finds no
# makefile.  "." and ".." keep their dots.
#
# What stays resident is the PSP up to its FCBs and the handler with its
# data moved down over the FCBs; the environment is freed and the standard
# handles are closed.  A second FINDDOT finds the first through int 21h
# AX=4E00h's own vector and stays out.
        .include "dos.inc"
        .equ DTA_NAME, 0x1e             # the name in a FindFirst DTA, NUL-ended
        .equ NAME_BYTES, 13
        .equ RESIDENT_AT, PSP_FCB1      # where the resident part runs
        .globl _start
_start:
        jmp install

# The resident part, from resident to resident_end, runs at RESIDENT_AT:
# its addresses are the R_ names.
resident:
old21:  .long 0
mark:   .ascii "FINDDOT"                # at the same offset in every copy

# int 21h AH=4Eh, AH=4Fh: DOS's answer, then the name's last dot off.
on_int21:
        cmp $0x4e, %ah
        je 1f
        cmp $0x4f, %ah
        je 1f
        ljmp *%cs:R_old21
1:      pushf
        lcall *%cs:R_old21
        jc 4f
        push %ax
        push %bx
        push %cx
        push %es
        mov $0x2f, %ah          # int 21h AH=2Fh: ES:BX = the DTA
        pushf
        lcall *%cs:R_old21
        add $DTA_NAME, %bx
        mov %es:(%bx), %al
        cmp $0x2e, %al          # "." and ".."
        je 3f
        or %al, %al
        je 3f
        mov $NAME_BYTES - 1, %cx
2:      inc %bx
        cmpb $0, %es:(%bx)
        loopne 2b
        jne 3f                  # no NUL: not a name to touch
        cmpb $0x2e, %es:-1(%bx)
        jne 3f
        movb $0, %es:-1(%bx)
3:      pop %es
        pop %cx
        pop %bx
        pop %ax
        clc
# Back to the caller with its own flags but CF, which is DOS's answer.
4:      push %bp
        mov %sp, %bp
        jc 5f
        andw $0xfffe, 6(%bp)
        pop %bp
        iret
5:      orw $1, 6(%bp)
        pop %bp
        iret
resident_end:
        .equ R_old21, old21 - resident + RESIDENT_AT
        .equ R_mark, mark - resident + RESIDENT_AT
        .equ R_on_int21, on_int21 - resident + RESIDENT_AT
        .equ R_end, resident_end - resident + RESIDENT_AT

install:
        mov $0x3521, %ax                # int 21h AH=35h: ES:BX = int 21h's handler
        int $0x21
        mov $R_mark, %di
        mov $mark, %si
        mov $7, %cx
        cld
        repe cmpsb
        push %cs
        pop %es
        jne 1f
        EXIT 0                          # already resident
1:      mov $resident, %si
        mov $RESIDENT_AT, %di
        mov $resident_end - resident, %cx
        rep movsb
        mov $0x3521, %ax
        int $0x21
        mov %bx, R_old21
        mov %es, R_old21 + 2
        push %cs
        pop %es
        mov $0x2521, %ax                # int 21h AH=25h: int 21h's handler = DX
        mov $R_on_int21, %dx
        int $0x21
        mov $(R_end + 15) / 16, %dx
        jmp stay_resident
