# CTRLC.COM [RETURN [N]] - makes a Ctrl-C pending at a chosen moment:
# when an int 21h call returns to offset RETURN (four hex digits: the
# address right behind its INT, a label of the caller's link map) for the
# Nth time (default 1), it puts Ctrl-C into the BIOS keyboard buffer, as
# the keyboard does when Ctrl-C or Ctrl-Break is pressed, so DOS finds it
# at its next check.  The calls are counted from the first AX=5801h BX=2
# (last-fit allocation) after arming, so that the moment lies inside a
# program start that allocates that way; that call counts too.  It fires
# once.  A call is known by where it returns, so a change of the calls
# around it does not move the moment.
#
# The first run stays resident with its int 21h hook; each later run hands
# its arguments to the resident copy and ends, taking no memory.  Without
# RETURN it disarms.  Exit code 0.
        .include "dos.inc"
        .globl _start
_start:
        jmp setup

old21:  .word 0, 0
armed:  .byte 0                 # 1: waiting for the anchor, 2: counting
want_return: .word 0            # the offset the call returns to
count:  .word 0

hook:
        pushf
        cmp $0x4354, %ax        # our own check: AX 5443h, ES our segment
        jne 1f
        cmp $0x4321, %bx
        jne 1f
        popf
        push %cs
        pop %es
        mov $0x5443, %ax
        iret
1:      cmpb $0, %cs:armed
        je chain
        cmpb $1, %cs:armed
        jne 2f
        cmp $0x5801, %ax
        jne chain
        cmp $2, %bx
        jne chain
        movb $2, %cs:armed
2:      push %bp                # the caller's IP lies above our flags and BP
        mov %sp, %bp
        push %ax
        mov 4(%bp), %ax
        cmp %cs:want_return, %ax
        pop %ax
        pop %bp
        jne chain
        decw %cs:count
        jnz chain
        movb $0, %cs:armed
        popf
        pushf
        lcall *%cs:old21
        pushf
        push %ax
        push %cx
        mov $0x2e03, %cx        # Ctrl-C: scan code 2Eh, character 03h
        mov $0x05, %ah
        int $0x16
        pop %cx
        pop %ax
        popf
        lret $2                 # the flags DOS returned
chain:
        popf
        ljmp *%cs:old21
resident_end:

setup:
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        call parse_hex
        mov %ax, want_return
        movw $1, count
        call skip_blanks
        call parse_dec
        jc 1f
        mov %ax, count
1:      movb $1, armed
        cmp $4, %cx
        je 2f
        movb $0, armed
2:      mov $0x4354, %ax
        mov $0x4321, %bx
        int $0x21
        cmp $0x5443, %ax
        jne install
        mov want_return, %ax    # the resident copy takes the arguments
        mov %ax, %es:want_return
        mov count, %ax
        mov %ax, %es:count
        mov armed, %al
        mov %al, %es:armed
        EXIT 0
install:
        mov $0x3521, %ax
        int $0x21
        mov %bx, old21
        mov %es, old21 + 2
        mov $0x2521, %ax
        mov $hook, %dx
        int $0x21
        mov PSP_ENVIRONMENT, %es # the environment is not needed
        mov $0x49, %ah
        int $0x21
        movw $0, PSP_ENVIRONMENT
        mov $resident_end + 15, %dx
        shr $4, %dx
        mov $0x3100, %ax
        int $0x21

# parse_hex: hex digits at DS:SI into AX, CX how many there were.
parse_hex:
        xor %ax, %ax
        xor %cx, %cx
1:      mov (%si), %dl
        sub $'0', %dl
        cmp $9, %dl
        jbe 2f
        and $0xdf, %dl
        sub $'A' - '0' - 10, %dl
        cmp $10, %dl
        jb 3f
        cmp $15, %dl
        ja 3f
2:      shl $4, %ax
        or %dl, %al
        inc %si
        inc %cx
        jmp 1b
3:      ret
