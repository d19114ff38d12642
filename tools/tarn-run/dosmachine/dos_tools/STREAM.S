# STREAM.COM [/C] FILE - stays resident and passes on what DOS programs
# write into FILE as they write it, for the host to show while DOS runs
# (tarn-run's output as it happens).
#
# It hooks int 21h. The first open or create of FILE by that very name
# (any case: the helper opens its output file by the name the request
# gives) notes the file's system file table entry, read from the opener's
# handle table: the command's handles 1 and 2 are copies of that handle, which
# point at the same entry, whereas a redirection to another file of the
# same drive (the exit code's CODE.TXT) points at another. When the
# program that opened FILE ends (AH=4Ch), it stops for good: the entry may
# serve other files afterwards.
#
# Without /C, what goes to that entry by handle (AH=40h), or to handle 1
# as characters (AH=02h, 06h, 09h, and the echo of what AH=01h and 0Ah
# read), is passed on to DOS first and then copied to the second serial
# port, COM2: for AH=40h what DOS reports it
# stored (AX bytes, none when it failed), so that a write that did not fit
# on a full disk is sent as far as it was stored. The port runs at 115200
# bit/s, 8N1, its FIFO on; each 16 bytes wait for the transmitter to
# empty.
#
# /C is for DOSBox, whose shell writes its echo, its messages and its
# built-in commands' output into the file without int 21h, so that no
# hook sees them, and whose files are the host's own: every 4 timer ticks
# (int 1Ch) it moves the file's position to where it is (AX=4201h, by a
# handle of the running program that points at the entry), which makes
# DOSBox write out what it holds of the file, so that the host can read
# the file as it grows; and before a write of 0 bytes through such a
# handle, which sets the file's size, so that the host never reads zeros
# in place of what DOSBox has not yet written out (on_resize). (DOSBox
# 0.74's commit, AH=68h, writes nothing out.
# DOSBox runs each int 21h call whole, so calling DOS from the timer is
# safe there; on a real DOS kernel it would not be.)
#
# Exit code 2 without FILE.
        .include "dos.inc"
        .equ PORT, 0x2f8
        .equ NO_ENTRY, 0xff
        .equ FIFO_BYTES, 16
        .equ FLUSH_TICKS, 4
        .globl _start
_start: jmp install

old21:  .long 0
old1c:  .long 0
flush:  .byte 0                 # 1 with /C: flush, do not copy
countdown: .byte FLUSH_TICKS
entry:  .byte NO_ENTRY          # FILE's file table entry, once opened
active: .byte 1                 # 0 once the opener has ended
owner:  .word 0                 # the opener's PSP
name:   .space 128              # FILE, upper case, ASCIZ

hook:
        cmpb $0, %cs:active
        je chain
        cmpb $0, %cs:flush
        jne 1f
        cmp $0x40, %ah
        je on_write
        cmp $0x02, %ah
        je on_char
        cmp $0x06, %ah
        je on_direct
        cmp $0x09, %ah
        je on_string
        cmp $0x01, %ah
        je on_read_char
        cmp $0x0a, %ah
        je on_read_line
        cmp $0x0c, %ah
        jne 1f
        cmp $0x01, %al
        je on_read_char
        cmp $0x0a, %al
        je on_read_line
1:      cmp $0x40, %ah          # reached with /C only
        je on_resize
        cmp $0x3c, %ah
        je on_open
        cmp $0x3d, %ah
        je on_open
        cmp $0x5b, %ah
        je on_open
        cmp $0x6c, %ah
        je on_open_si
        cmp $0x4c, %ah
        je ending
chain:  ljmp *%cs:old21

# dos: the call in AX... as the caller made it, past this hook.
dos:    pushf
        lcall *%cs:old21
        ret

# back: to the caller with its own flags but CF, which is DOS's answer.
# The flags as they are here are this hook's, with interrupts off since
# the int: a program that went on with them would wait for the timer
# forever.
back:   push %bp
        mov %sp, %bp
        jc 1f
        andw $0xfffe, 6(%bp)
        pop %bp
        iret
1:      orw $1, 6(%bp)
        pop %bp
        iret

# ending: the opener ends: copy no more.
ending: push %ax
        push %bx
        mov $0x62, %ah
        call dos
        cmp %cs:owner, %bx
        jne 1f
        movb $0, %cs:active
1:      pop %bx
        pop %ax
        jmp chain

# on_open, on_open_si: an open or create of the name at DS:DX (DS:SI for
# AH=6Ch); the first of FILE (the helper's) notes its handle's entry and
# its opener. A command that opens FILE again writes there through
# another entry, which is not passed on: the file's account has it.
on_open: cmpb $NO_ENTRY, %cs:entry
        jne chain
        push %si
        mov %dx, %si
        call is_file
        pop %si
        jmp 1f
on_open_si:
        cmpb $NO_ENTRY, %cs:entry
        jne chain
        call is_file
1:      jne chain
        call dos
        pushf
        jc 2f
        push %bx
        push %ax
        mov %ax, %bx
        call handle_entry       # AL = the entry, BX = the PSP
        mov %al, %cs:entry
        mov %bx, %cs:owner
        pop %ax
        pop %bx
2:      popf
        jmp back

# on_write: a write to handle BX; to FILE's entry, what DOS stored of it
# goes to the port too.
on_write:
        call handle_is_file
        jne chain
        call dos
        pushf
        jc 1f
        push %cx
        push %si
        mov %ax, %cx
        mov %dx, %si
        call send
        pop %si
        pop %cx
1:      popf
        jmp back

# on_resize (/C): a write of 0 bytes to handle BX sets the file's size
# to its position. DOSBox does it with ftruncate() at its stdio stream's
# position, which counts the bytes still in the stream's buffer: the host
# file grows to that size with zeros, which the host reads as the file's
# bytes before the buffer is written out over them. So for FILE's entry
# DOSBox first writes out what it holds, and the size set is then where
# the host file ends.
on_resize:
        jcxz 1f
        jmp chain
1:      call handle_is_file
        jne chain
        call write_out
        jmp chain

# on_char, on_direct, on_string: a character (DL; AH=06h's DL=FFh reads)
# or a string ended by "$" (DS:DX) to handle 1; to FILE's entry, it goes
# to the port too once DOS has it.
on_direct:
        cmp $0xff, %dl
        je chain
on_char:
        call stdout_is_file
        jne chain
        call dos
        push %dx
        call send_one           # DL
        pop %dx
        jmp back
on_string:
        call stdout_is_file
        jne chain
        call dos
        pushf
        push %ax
        push %cx
        push %si
        push %di
        push %es
        push %ds                # CX = the length up to "$"
        pop %es
        mov %dx, %di
        mov $'$', %al
        mov $0xffff, %cx
        cld
        repne scasb
        not %cx
        dec %cx
        mov %dx, %si
        call send
        pop %es
        pop %di
        pop %si
        pop %cx
        pop %ax
        popf
        jmp back

# on_read_char, on_read_line: a read from standard input that DOS echoes
# to handle 1 itself (AH=01h, 0Ah, and AH=0Ch's AL=01h, 0Ah): the
# character read (AL), or the line and its CR (DS:DX+2, as many as
# DS:DX+1 says, and one), go to the port too.
on_read_char:
        call stdout_is_file
        jne chain
        call dos
        push %ax
        call send_one           # AL
        pop %ax
        jmp back
on_read_line:
        call stdout_is_file
        jne chain
        call dos
        pushf
        push %cx
        push %si
        mov %dx, %si
        xor %ch, %ch
        mov 1(%si), %cl
        inc %cx
        add $2, %si
        call send
        pop %si
        pop %cx
        popf
        jmp back

# stdout_is_file: ZF set when handle 1 points at FILE's entry.
stdout_is_file:
        push %bx
        mov $1, %bx
        call handle_is_file
        pop %bx
        ret

# handle_is_file: ZF set when handle BX points at FILE's entry; the
# registers stay.
handle_is_file:
        cmpb $NO_ENTRY, %cs:entry
        je 1f
        push %ax
        push %bx
        call handle_entry
        cmp %cs:entry, %al
        pop %bx
        pop %ax
        ret
1:      push %ax                # no entry yet: ZF clear
        or $1, %al
        pop %ax
        ret

# send_one: the low byte of the word pushed before the call to the port;
# the registers and the flags (DOS's, which the handlers return) stay.
send_one:
        pushf
        push %cx
        push %si
        push %ds
        push %ss
        pop %ds
        mov %sp, %si
        add $10, %si            # past DS, SI, CX, the flags and the return address
        mov $1, %cx
        call send
        pop %ds
        pop %si
        pop %cx
        popf
        ret

# send: CX bytes at DS:SI to the port, up to FIFO_BYTES at a time once
# the transmitter is empty (in FIFO mode the bit means the FIFO is).
send:   push %ax
        push %bx
        push %cx
        push %dx
        push %si
        cld
1:      jcxz 3f
        mov $PORT + 5, %dx      # line status register
0:      in %dx, %al
        test $0x20, %al         # transmitter empty
        jz 0b
        mov $FIFO_BYTES, %bx
        mov $PORT, %dx
2:      lodsb
        out %al, %dx
        dec %cx
        jz 3f
        dec %bx
        jnz 2b
        jmp 1b
3:      pop %si
        pop %dx
        pop %cx
        pop %bx
        pop %ax
        ret

# on_tick (/C): every FLUSH_TICKS ticks, FILE's position is set where it
# is through the running program's first handle that points at its entry.
on_tick:
        cmpb $0, %cs:active
        je 2f
        cmpb $NO_ENTRY, %cs:entry
        je 2f
        decb %cs:countdown
        jnz 2f
        movb $FLUSH_TICKS, %cs:countdown
        push %ax
        push %bx
        push %cx
        push %dx
        push %di
        push %es
        mov $0x62, %ah
        call dos                # BX = the current PSP
        mov %bx, %es
        mov %es:PSP_HANDLE_POINTER - 2, %cx
        les %es:PSP_HANDLE_POINTER, %di
        mov %di, %bx
        mov %cs:entry, %al
        cld
        repne scasb
        jne 1f
        dec %di
        sub %bx, %di
        mov %di, %bx
        call write_out
1:      pop %es
        pop %di
        pop %dx
        pop %cx
        pop %bx
        pop %ax
2:      ljmp *%cs:old1c

# write_out (/C): FILE's position set where it is (AX=4201h) through
# handle BX, which makes DOSBox write out what it holds of the file (its
# fseek() flushes the stream). Registers and flags stay.
write_out:
        pushf
        push %ax
        push %cx
        push %dx
        mov $0x4201, %ax
        xor %cx, %cx
        xor %dx, %dx
        call dos
        pop %dx
        pop %cx
        pop %ax
        popf
        ret

# handle_entry: AL = the file table entry of handle BX in the current
# program's handle table (NO_ENTRY past its end), BX = that program's PSP.
handle_entry:
        push %es
        push %di
        mov %bx, %di
        mov $0x62, %ah
        call dos                # BX = the current PSP
        mov %bx, %es
        mov $NO_ENTRY, %al
        cmp %es:PSP_HANDLE_POINTER - 2, %di # the handle table's size
        jae 1f
        les %es:PSP_HANDLE_POINTER, %ax       # the handle table's far address (AX, ES)
        add %ax, %di
        mov %es:(%di), %al
1:      pop %di
        pop %es
        ret

# is_file: ZF set when the ASCIZ name at DS:SI is FILE, in any case.
is_file:
        push %ax
        push %si
        push %di
        mov $name, %di
        cld
1:      lodsb
        cmp $'a', %al
        jb 2f
        cmp $'z', %al
        ja 2f
        sub $0x20, %al
2:      cmp %cs:(%di), %al
        jne 3f
        inc %di
        or %al, %al
        jnz 1b
3:      pop %di
        pop %si
        pop %ax
        ret
resident_end:

install:
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        cmpb $'/', (%si)
        jne 1f
        mov 1(%si), %al
        or $0x20, %al
        cmp $'c', %al
        jne 1f
        movb $1, flush
        add $2, %si
        call skip_blanks
1:
        mov $name, %di
        call get_word
        mov $msg_usage, %si
        mov $2, %al
        cmpb $0, name
        je fail
        mov $name, %si          # upper case, as is_file compares
1:      lodsb
        or %al, %al
        jz 2f
        cmp $'a', %al
        jb 1b
        cmp $'z', %al
        ja 1b
        subb $0x20, -1(%si)
        jmp 1b
2:      cmpb $0, flush
        je 3f
        mov $0x351c, %ax
        int $0x21
        mov %bx, old1c
        mov %es, old1c + 2
        mov $0x251c, %ax
        mov $on_tick, %dx
        int $0x21
        jmp 4f
3:      mov $PORT + 3, %dx      # line control: divisor latch
        mov $0x80, %al
        out %al, %dx
        mov $PORT, %dx          # divisor 1: 115200 bit/s
        mov $1, %al
        out %al, %dx
        inc %dx
        xor %al, %al
        out %al, %dx
        mov $PORT + 3, %dx      # 8 data bits, no parity, 1 stop bit
        mov $0x03, %al
        out %al, %dx
        dec %dx                 # FIFO on and cleared
        mov $0x07, %al
        out %al, %dx
        mov $PORT + 4, %dx      # DTR and RTS
        mov $0x03, %al
        out %al, %dx
4:      mov $0x3521, %ax
        int $0x21
        mov %bx, old21
        mov %es, old21 + 2
        mov $0x2521, %ax
        mov $hook, %dx
        int $0x21
        mov PSP_ENVIRONMENT, %es # the environment is not needed
        mov $0x49, %ah
        int $0x21
        mov $(resident_end - _start + 0x100 + 15) / 16, %dx
        mov $0x3100, %ax
        int $0x21

msg_usage: .asciz "usage: STREAM [/C] FILE"
