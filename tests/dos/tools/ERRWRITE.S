# ERRWRITE.COM - writes to handle 1, then 2, then 1 again, so a test sees
# whether standard error lands in the same file as standard output and
# in the order it was written.
        .include "dos.inc"
        .globl _start
_start:
        mov $STDOUT, %bx
        mov $out1, %si
        call puts
        mov $STDERR, %bx
        mov $err2, %si
        call puts
        mov $STDOUT, %bx
        mov $out3, %si
        call puts
        EXIT 0

out1:   .asciz "out-1\r\n"
err2:   .asciz "err-2\r\n"
out3:   .asciz "out-3\r\n"
