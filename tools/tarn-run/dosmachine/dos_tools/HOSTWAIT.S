# HOSTWAIT.COM TEXT - asks the host of a QEMU test machine to change the
# disk in a floppy drive between two DOS commands, and waits until DOS will
# see the change: writes "<<HOST TEXT>>" CR LF straight to the first serial
# port, which the host reads, waits for a key, which the host types when
# it has done it, and then until 40 timer ticks (2.2 s) have passed since
# it started. The drives have no change line, so DOS takes a floppy drive
# to hold the disk it last read there until 37 ticks after that read; the
# ticks are counted here, on the clock DOS counts them on, so a host that
# runs the machine slowly cannot make the wait too short. The text goes to
# the port, not the screen, so the screen a test reads back stays as it was.
        .include "dos.inc"
        .equ COM1, 0x3f8
        .globl _start
        .equ TICKS, 40
_start:
        call ticks
        mov %dx, start_ticks
        mov $s_open, %si
        call serial_puts
        mov $PSP_COMMAND_TAIL + 1, %si # the tail, up to its CR, blanks and all
        xor %cx, %cx
        mov PSP_COMMAND_TAIL, %cl
1:      jcxz 2f
        lodsb
        call serial_putc
        dec %cx
        jmp 1b
2:      mov $s_close, %si
        call serial_puts
        mov $0x00, %ah          # int 16h AH=00h: wait for a key
        int $0x16
3:      call ticks
        sub start_ticks, %dx
        cmp $TICKS, %dx
        jb 3b
        EXIT 0

# serial_puts: the ASCIZ text at SI to COM1.
serial_puts:
        lodsb
        or %al, %al
        jz 1f
        call serial_putc
        jmp serial_puts
1:      ret

# serial_putc: AL to COM1, once its transmit register is empty.
serial_putc:
        push %ax
        push %dx
        mov %al, %ah
        mov $COM1 + 5, %dx      # line status register
1:      in %dx, %al
        test $0x20, %al
        jz 1b
        mov $COM1, %dx
        mov %ah, %al
        out %al, %dx
        pop %dx
        pop %ax
        ret

s_open:  .asciz "<<HOST"
s_close: .asciz ">>\r\n"

        .bss
start_ticks: .space 2
