# EXITREC.COM - records the exit code of each program that ends, for
# tarn-run's batch, where a batch file's last line may never run.
#
# EXITREC (no argument) stays resident: it hooks int 20h and int 21h and
# notes the code of every end (AH=4Ch and AH=31h: AL; AH=00h and int 20h:
# 0) of a process that is neither the shell that ran it, nor a child of
# that shell, nor named COMMAND in its memory-control block. The command
# processor that the helper starts in its own place has the helper's
# parent, the shell, for its parent: its own end and the shell's programs
# (the helper, this tool) are left out. DOSBox's Z:\COMMAND.COM, built
# into DOSBox, ends through int 21h AH=4Ch too, as its child of the shell. SvarCOM's transient part runs as a
# child of its resident part and ends, as a program does, while the
# command runs; and MS-DOS's COMMAND /C passes its last program's code
# on: both are left out by the name.
# What is kept is the end of the last program the command ran. A program
# run by another ends before it, so MAKE's code is MAKE's, not its
# compiler's.
#
# EXITREC FILE, run by the same shell afterwards, asks the resident part
# (int 2Fh AX=F700h) and writes the last code noted, in decimal, or
# "none" when no program ended, and CR LF into FILE. Exit code 1 when no
# EXITREC is resident; 0 when one already was at an install.
#
# What stays resident is the PSP up to its FCBs, and the handlers with
# their data moved down over the FCBs and the command tail, which are no
# longer needed; the environment is freed and the standard handles are
# closed.
        .include "dos.inc"
        .equ MULTIPLEX, 0xf700          # int 2Fh AH=F7h, AL=00h: the query
        .equ SIGNATURE, 0x5845          # "EX", BX of the answer
        .equ MCB_NAME, 8                # DOS 4 on: the owner's name, NUL-padded
        .equ RESIDENT_AT, PSP_FCB1      # where the resident part runs
        .globl _start
_start:
        jmp install

# The resident part, from resident to resident_end, runs at RESIDENT_AT:
# its addresses are the R_ names.
resident:
old20:  .long 0
old21:  .long 0
old2f:  .long 0
shell:  .word 0                 # the PSP of the shell that installed us
code:   .word 0xffff            # the last code noted; FFFFh: none yet
processor: .ascii "COMMAND\0"   # a memory-control block's name for it

# int 20h: terminate, exit code 0.
on_int20:
        push %ax
        xor %al, %al
        call note
        pop %ax
        ljmp *%cs:R_old20

# int 21h AH=4Ch (exit), AH=31h (stay resident): AL; AH=00h: 0.
on_int21:
        cmp $0x4c, %ah
        je 1f
        cmp $0x31, %ah
        je 1f
        or %ah, %ah
        jnz 3f
1:      push %ax
        or %ah, %ah
        jnz 2f
        xor %al, %al
2:      call note
        pop %ax
3:      ljmp *%cs:R_old21

# note: the code AL, when the current process is not the shell, nor a
# child of it, nor a command processor.  Keeps every register.
note:
        push %ax
        push %bx
        push %cx
        push %si
        push %di
        push %ds
        push %es
        push %ax
        mov $0x62, %ah          # int 21h AH=62h: BX = the current PSP
        pushf
        lcall *%cs:R_old21
        pop %ax
        cmp %cs:R_shell, %bx
        je 1f
        mov %bx, %ds
        mov PSP_PARENT, %cx
        cmp %cs:R_shell, %cx
        je 1f
        dec %bx                 # the name in its memory-control block
        mov %bx, %ds
        mov $MCB_NAME, %si
        push %cs
        pop %es
        mov $R_processor, %di
        mov $8, %cx
        cld
        repe cmpsb
        je 1f
        mov %al, %cs:R_code
        movb $0, %cs:R_code + 1
1:      pop %es
        pop %ds
        pop %di
        pop %si
        pop %cx
        pop %bx
        pop %ax
        ret

# int 2Fh AX=F700h: AL = FFh, BX = SIGNATURE, CL = the last code noted,
# CH = 0, or CX = FFFFh when no program's end was noted.
on_int2f:
        cmp $MULTIPLEX, %ax
        jne 1f
        mov $0xff, %al
        mov $SIGNATURE, %bx
        mov %cs:R_code, %cx
        iret
1:      ljmp *%cs:R_old2f
resident_end:
        .equ R_old20, old20 - resident + RESIDENT_AT
        .equ R_old21, old21 - resident + RESIDENT_AT
        .equ R_old2f, old2f - resident + RESIDENT_AT
        .equ R_shell, shell - resident + RESIDENT_AT
        .equ R_code, code - resident + RESIDENT_AT
        .equ R_processor, processor - resident + RESIDENT_AT
        .equ R_on_int20, on_int20 - resident + RESIDENT_AT
        .equ R_on_int21, on_int21 - resident + RESIDENT_AT
        .equ R_on_int2f, on_int2f - resident + RESIDENT_AT
        .equ R_end, resident_end - resident + RESIDENT_AT

# query: CF clear and CX as on_int2f answers when EXITREC is resident.
query:
        mov $MULTIPLEX, %ax
        xor %bx, %bx
        xor %cx, %cx
        int $0x2f
        cmp $0xff, %al
        jne 1f
        cmp $SIGNATURE, %bx
        jne 1f
        clc
        ret
1:      stc
        ret

# hook: int 21h AH=35h then AH=25h: vector AL gets DX, its old one in (DI).
hook:
        push %ax
        mov $0x35, %ah
        int $0x21
        mov %bx, (%di)
        mov %es, 2(%di)
        push %cs
        pop %es
        pop %ax
        mov $0x25, %ah
        int $0x21
        ret

install:
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        cmpb $CR, (%si)
        jne read_back
        call query
        jc 1f
        EXIT 0
1:      mov $resident, %si
        mov $RESIDENT_AT, %di
        mov $resident_end - resident, %cx
        cld
        rep movsb
        mov PSP_PARENT, %ax
        mov %ax, R_shell
        mov $0x20, %al
        mov $R_on_int20, %dx
        mov $R_old20, %di
        call hook
        mov $0x21, %al
        mov $R_on_int21, %dx
        mov $R_old21, %di
        call hook
        mov $0x2f, %al
        mov $R_on_int2f, %dx
        mov $R_old2f, %di
        call hook
        mov $(R_end + 15) / 16, %dx
        jmp stay_resident

read_back:
        call query
        jnc 1f
        EXIT 1
1:      push %cx
        call create_arg_file
        pop %cx
        cmp $0xff, %ch
        je 2f
        mov %cl, %al
        xor %ah, %ah
        xor %dx, %dx
        call write_u32
        jmp 3f
2:      mov $none_text, %si
        call puts
3:      call crlf
        call close
        EXIT 0

none_text:      .asciz "none"
