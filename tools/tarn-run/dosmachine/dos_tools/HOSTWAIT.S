# HOSTWAIT.COM PORT TEXT - asks the host of a QEMU test machine to change
# the disk in a floppy drive between two DOS commands, and waits until DOS
# will see the change: tells the host TEXT on PORT (host.inc), waits for a
# key, which the host types when it has done it, and then until 40 timer
# ticks (2.2 s) have passed since it started. The drives have no change
# line, so DOS takes a floppy drive to hold the disk it last read there
# until 37 ticks after that read; the ticks are counted here, on the clock
# DOS counts them on, so a host that runs the machine slowly cannot make
# the wait too short. Nothing goes to the screen, so the screen a test
# reads back stays as it was.
        .include "dos.inc"
        .include "host.inc"
        .globl _start
        .equ TICKS, 40
_start:
        call ticks
        mov %dx, start_ticks
        mov $PSP_COMMAND_TAIL + 1, %si
        call tell_host
        mov $0x00, %ah          # int 16h AH=00h: wait for a key
        int $0x16
3:      call ticks
        sub start_ticks, %dx
        cmp $TICKS, %dx
        jb 3b
        EXIT 0

        .bss
start_ticks: .space 2
