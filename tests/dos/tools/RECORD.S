# RECORD.COM ... - stands in for the command processor.  It reports on
# handle 1 how it was started, one CR LF line each:
#   TAIL:[tail]        the command tail exactly, without its final CR
#   DIR:D:\PATH        current drive and directory
#   STDIN:NUL|DEV|FILE what handle 0 is
#   STDERR:to-stderr   "to-stderr" and CR LF go through handle 2, so they
#                      land here only when handle 2 shares handle 1's file
#   BATCH:...          the batch file named by the last word of the tail,
#                      byte for byte, or "BATCH:<missing>" CR LF
# and ends with the exit code in environment variable RCODE (0 if unset).
# A critical error (the current drive has no disk in it) fails the call
# instead of asking at the console: DIR then shows the drive alone. DOS puts
# the former handler back when the program ends.
        .include "dos.inc"
        .globl _start
_start:
        mov $0x2524, %ax        # int 21h AX=2524h: set the int 24h vector
        mov $critical_fail, %dx
        int $0x21
        mov $STDOUT, %bx

        mov $s_tail, %si
        call puts
        xor %cx, %cx
        mov PSP_COMMAND_TAIL, %cl
        mov $PSP_COMMAND_TAIL + 1, %dx
        call write
        mov $s_close, %si
        call puts

        mov $s_dir, %si
        call puts
        mov $0x19, %ah          # AL = current drive, 0 = A
        int $0x21
        add $'A', %al
        mov %al, drive
        movw $0x5c3a, drive+1   # ":\"
        movb $0, drive+3
        mov $drive, %si
        call puts
        mov $0x47, %ah
        xor %dl, %dl            # current drive
        mov $dir, %si
        movb $0, (%si)
        int $0x21
        call puts
        call crlf

        mov $s_stdin, %si
        call puts
        mov $0x4400, %ax        # DX = device information of handle 0
        xor %bx, %bx
        int $0x21
        mov $STDOUT, %bx
        mov $s_file, %si
        test $0x80, %dl         # device?
        jz 1f
        mov $s_dev, %si
        test $0x04, %dl         # the NUL device?
        jz 1f
        mov $s_nul, %si
1:      call puts
        call crlf

        mov $s_stderr, %si
        call puts
        mov $STDERR, %bx
        mov $s_toerr, %si
        call puts
        call crlf
        mov $STDOUT, %bx

        mov $s_batch, %si
        call puts
        call last_word          # name -> batch_name
        mov $0x3d00, %ax        # open for reading
        mov $batch_name, %dx
        int $0x21
        jnc 2f
        mov $s_missing, %si
        call puts
        jmp 4f
2:      mov %ax, %bp            # BP = batch file handle
3:      mov %bp, %bx
        mov $0x3f, %ah
        mov $512, %cx
        mov $buf, %dx
        int $0x21
        jc 5f
        or %ax, %ax
        jz 5f
        mov %ax, %cx
        mov $STDOUT, %bx
        call write
        jmp 3b
5:      mov %bp, %bx
        call close
4:
        call rcode_value
        mov $0x4c, %ah
        int $0x21

# critical_fail: the int 24h handler; AL = 3 answers "Fail".
critical_fail:
        mov $3, %al
        iret

# last_word: copy the last blank-separated word of the command tail to
# batch_name as ASCIZ (empty when the tail is blank).
last_word:
        mov $PSP_COMMAND_TAIL + 1, %si
        xor %ax, %ax
        mov PSP_COMMAND_TAIL, %al
        add %ax, %si            # SI = end of the tail
1:      cmp $PSP_COMMAND_TAIL + 1, %si # back over trailing blanks
        je 3f
        mov -1(%si), %al
        cmp $BLANK, %al
        je 2f
        cmp $TAB, %al
        jne 3f
2:      dec %si
        jmp 1b
3:      mov %si, %cx            # CX = end of the word
4:      cmp $PSP_COMMAND_TAIL + 1, %si # back to the start of the word
        je 5f
        mov -1(%si), %al
        cmp $BLANK, %al
        je 5f
        cmp $TAB, %al
        je 5f
        dec %si
        jmp 4b
5:      mov $batch_name, %di
        sub %si, %cx
        rep movsb
        movb $0, (%di)
        ret

# rcode_value: AL = decimal value of RCODE in the environment, 0 if unset.
rcode_value:
        push %ds
        mov PSP_ENVIRONMENT, %ax # environment segment
        mov %ax, %ds
        xor %si, %si
        or %ax, %ax
        jz 4f
1:      cmpb $0, (%si)          # empty string ends the environment
        je 4f
        mov %si, %bx
        mov $rcode_name, %di    # ES = our segment
        mov $rcode_len, %cx
        repe cmpsb
        je 3f
        mov %bx, %si
2:      lodsb                   # skip to the next string
        or %al, %al
        jnz 2b
        jmp 1b
3:      call parse_dec
        pop %ds
        ret
4:      xor %ax, %ax
        pop %ds
        ret

rcode_name:     .ascii "RCODE="
        .equ rcode_len, . - rcode_name
s_tail:         .asciz "TAIL:["
s_close:        .asciz "]\r\n"
s_dir:          .asciz "DIR:"
s_stdin:        .asciz "STDIN:"
s_nul:          .asciz "NUL"
s_dev:          .asciz "DEV"
s_file:         .asciz "FILE"
s_stderr:       .asciz "STDERR:"
s_toerr:        .asciz "to-stderr"
s_batch:        .asciz "BATCH:"
s_missing:      .asciz "<missing>\r\n"

        .bss
drive:          .space 4        # "X:\" and NUL
dir:            .space 68
batch_name:     .space 130
buf:            .space 512
