# SETENV.COM FILE - adds the variables that FILE holds to the environment
# of its parent, the shell that runs the batch file. tarn-run sets --env
# and the command's spare room this way: a SET line cannot carry | < >
# or %, which the shell takes for a pipe, a redirection or a variable
# before SET sees them, and MS-DOS 4.00's shell reads at most 127 bytes
# of a batch line.
# FILE holds entries NAME=VALUE, each ended by a NUL, at most ENTRIES_MAX
# bytes in all, and is deleted once read; an entry replaces the parent's
# one of the same NAME
# (names compared byte for byte: the shells keep theirs in capitals).
# The parent's block keeps what follows its variables' closing NUL where
# that is the count 1 and a program's path, as DOS leaves it.
# Exit code 0; 1 when the block has no room for them (it is then left as
# it was); 2 when FILE cannot be read or holds more than ENTRIES_MAX.
        .include "dos.inc"
        .globl _start

        .equ ENTRIES_MAX, 0x2000
        .equ ROOM_MAX, 0x8000           # DOS's largest environment

_start:
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        mov $arg_name, %di
        call get_word
        cmpb $0, arg_name
        je unreadable
        mov $0x3d00, %ax                # int 21h AX=3D00h: open for reading
        mov $arg_name, %dx
        int $0x21
        jc unreadable
        mov %ax, %bx
        mov $0x3f, %ah                  # int 21h AH=3Fh: read, one byte more than may be there
        mov $ENTRIES_MAX + 1, %cx
        mov $entries, %dx
        int $0x21
        jc unreadable
        cmp $ENTRIES_MAX, %ax
        ja unreadable
        add $entries, %ax
        mov %ax, entries_end
        call close
        # FILE's room on the disk goes back to the command: D: holds the
        # output file and the batch's own files too.
        mov $0x41, %ah                  # int 21h AH=41h: delete
        mov $arg_name, %dx
        int $0x21

        # The parent's environment and its room: its memory block's size.
        mov PSP_PARENT, %es
        mov %es:PSP_ENVIRONMENT, %ax
        mov %ax, %fs
        dec %ax
        mov %ax, %es
        mov %es:MCB_SIZE, %ax
        cmp $ROOM_MAX >> 4, %ax
        jbe 1f
        mov $ROOM_MAX >> 4, %ax
1:      shl $4, %ax
        mov %ax, room
        push %cs
        pop %es

        # The parent's variables, but those FILE names again, into work.
        xor %si, %si
        mov $work, %di
next_old:
        cmp room, %si
        jae no_room                     # no closing NUL: a block to leave alone
        cmpb $0, %fs:(%si)
        je old_done
        call named_again
        sbb %dx, %dx                    # DX = FFFFh: leave this one out
1:      mov %fs:(%si), %al
        inc %si
        or %dx, %dx
        jnz 2f
        stosb
2:      or %al, %al
        jz next_old
        cmp room, %si
        jb 1b
        jmp no_room

old_done:
        inc %si                         # past the closing NUL
        # What DOS puts after it in a program's block: the count 1 and the
        # program's path, which goes after the new closing NUL.
        mov %si, trailer
        movw $0, trailer_size
        mov %si, %ax
        add $2, %ax
        cmp room, %ax
        jae add_new
        cmpw $1, %fs:(%si)
        jne add_new
        mov %ax, %bx
1:      cmp room, %bx
        jae add_new                     # no path's NUL in the block: none kept
        cmpb $0, %fs:(%bx)
        je 2f
        inc %bx
        jmp 1b
2:      inc %bx
        sub %si, %bx
        mov %bx, trailer_size

add_new:
        mov $entries, %si
        mov entries_end, %cx
        sub %si, %cx
        rep movsb
        xor %al, %al
        stosb
        mov trailer, %si
        mov trailer_size, %cx
        jcxz 1f
2:      mov %fs:(%si), %al
        inc %si
        stosb
        loop 2b
1:      mov %di, %cx
        sub $work, %cx
        cmp room, %cx
        ja no_room

        # It fits: the block gets it.
        push %fs
        pop %es
        mov $work, %si
        xor %di, %di
        rep movsb
        EXIT 0

no_room:
        mov $msg_no_room, %si
        mov $1, %al
        jmp fail
unreadable:
        mov $msg_unreadable, %si
        mov $2, %al
        jmp fail

# named_again: CF set when one of FILE's entries has the name of the
# parent's variable at FS:SI.
named_again:
        push %ax
        push %bx
        push %di
        push %bp
        mov $entries, %bx
1:      cmp entries_end, %bx
        jae 5f
        mov %si, %di
        mov %bx, %bp
2:      mov %fs:(%di), %al
        cmp %ds:(%bp), %al
        jne 3f
        cmp $'=', %al
        je 6f
        or %al, %al
        jz 3f
        inc %di
        inc %bp
        jmp 2b
3:      cmp entries_end, %bx            # on to the next entry, past its NUL
        jae 5f
        cmpb $0, (%bx)
        lea 1(%bx), %bx
        jne 3b
        jmp 1b
5:      clc
        jmp 7f
6:      stc
7:      pop %bp
        pop %di
        pop %bx
        pop %ax
        ret

msg_no_room:    .asciz "SETENV: the environment has no room for the variables"
msg_unreadable: .asciz "SETENV: cannot read the variables' file"

        .bss
room:           .space 2
entries_end:    .space 2
trailer:        .space 2
trailer_size:   .space 2
entries:        .space ENTRIES_MAX + 1
work:           .space ROOM_MAX + ENTRIES_MAX + 2
