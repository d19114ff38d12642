# HOLD.COM PORT TEXT - the point where a QEMU machine's booted DOS is
# saved (resume.py): tells the host TEXT on PORT (host.inc) and waits for
# a key. The host saves the machine there, and a later run starts from the
# saved machine with disks of its own and types the key. So that DOS then
# sees those disks and not what it read of the disks it booted from, HOLD
# makes it forget what it holds of every drive before it ends, before the
# shell reads the next line of AUTOEXEC.BAT: the buffers (int 21h AH=0Dh
# writes them and frees them) and each drive's parameter block, marked as
# never accessed so that DOS builds it again from the disk's BPB (the
# block's free-cluster count with it). The saved machine's real-time clock
# goes on from the time it was saved (QEMU 7.2, measured), and DOS's clock
# from the ticks since then: the host gives the time of the run's start in
# the fw_cfg file opt/tarn/time ("YYYYMMDDhhmmss", local time), which sets
# the real-time clock and, from it, DOS's date and time. Without that file
# the clocks stay as they are. Nothing goes to the screen.
        .include "dos.inc"
        .include "host.inc"
        .globl _start
_start:
        cld
        mov $PSP_COMMAND_TAIL + 1, %si
        call tell_host
        mov $0x00, %ah          # int 16h AH=00h: wait for a key
        int $0x16
        mov $0x0d, %ah          # int 21h AH=0Dh: disk reset
        int $0x21
        call forget_drives
        call fw_time
        jc 1f
        call set_rtc
        call set_clock
1:      EXIT 0

# forget_drives: every drive parameter block in DOS's chain (int 21h
# AH=52h: the list of lists starts with a far pointer to the first) marked
# as never accessed, and from DOS 4 on its count of free clusters as not
# known. DOS 4 and later put the access flag one byte further than DOS 3,
# the FAT's size having grown to a word before it.
forget_drives:
        push %es
        mov $0x30, %ah          # int 21h AH=30h: DOS version, AL = major
        int $0x21
        mov $0x17, %bx          # DOS 3: the access flag, then the next block
        cmp $4, %al
        jb 1f
        mov $0x18, %bx          # DOS 4 and later
1:      mov %bx, %dx
        mov $0x52, %ah          # int 21h AH=52h: ES:BX on the list of lists
        int $0x21
        les %es:(%bx), %di      # the first block
        mov $26, %cx            # no more blocks than drives
2:      cmp $0xffff, %di
        je 3f
        mov %dx, %bx
        movb $0xff, %es:(%bx,%di)
        cmp $0x18, %dx
        jne 4f
        movw $0xffff, %es:0x1f(%di)   # free clusters: not known
4:      les %es:1(%bx,%di), %di # the next block
        loop 2b
3:      pop %es
        ret

# set_clock: DOS's date and time (int 21h AH=2Bh, AH=2Dh) from the
# real-time clock (int 1Ah AH=02h, AH=04h, in BCD), both read first: a
# DOS may write its clock's time, which is not yet set, into the real-time
# clock with the date (FreeDOS does).
set_clock:
        mov $0x02, %ah
        int $0x1a
        jc 1f
        mov %ch, %al
        call from_bcd
        mov %al, %bh            # the hour
        mov %cl, %al
        call from_bcd
        mov %al, %bl            # the minute
        mov %dh, %al
        call from_bcd
        push %ax                # the second
        push %bx
        mov $0x04, %ah
        int $0x1a
        pop %bx
        pop %si
        jc 1f
        mov %ch, %al            # the century
        call from_bcd
        mov $100, %ah
        mul %ah
        mov %ax, %di
        mov %cl, %al            # the year in the century
        call from_bcd
        xor %ah, %ah
        add %ax, %di
        mov %dh, %al
        call from_bcd
        mov %al, %dh            # the month
        mov %dl, %al
        call from_bcd
        mov %al, %dl            # the day
        mov %di, %cx
        mov $0x2b, %ah
        int $0x21
        mov %bx, %cx            # the hour and the minute
        mov %si, %ax
        mov %al, %dh            # the second
        xor %dl, %dl
        mov $0x2d, %ah
        int $0x21
1:      ret

# from_bcd: AL from two BCD digits to binary.
from_bcd:
        push %bx
        mov %al, %bl
        and $0x0f, %bl
        shr $4, %al
        mov $10, %bh
        mul %bh
        add %bl, %al
        pop %bx
        ret

# fw_time: the fw_cfg file opt/tarn/time into time_text (QEMU's fw_cfg at
# I/O ports 510h, the selector, and 511h, the data: the file directory,
# selector 19h, is a count and 64-byte entries, big-endian: size, selector,
# two reserved bytes, the name); CF set when there is no such file.
fw_time:
        mov $0x510, %dx
        mov $0x19, %ax
        out %ax, %dx
        inc %dx
        call fw_word            # the count's high word: none so large
        call fw_word
        mov %ax, %cx
1:      jcxz 4f
        call fw_word            # the size
        call fw_word
        call fw_word            # the selector
        mov %ax, %bx
        call fw_word
        mov $name_buffer, %di
        push %cx
        mov $56, %cx
2:      in %dx, %al
        stosb
        loop 2b
        pop %cx
        mov $name_buffer, %di
        mov $time_file, %si
        push %cx
        mov $time_file_end - time_file, %cx
        repe cmpsb
        pop %cx
        je 3f
        loop 1b
        jmp 4f
3:      dec %dx
        mov %bx, %ax
        out %ax, %dx
        inc %dx
        mov $time_text, %di
        mov $14, %cx
5:      in %dx, %al
        stosb
        loop 5b
        clc
        ret
4:      stc
        ret

# fw_word: the next two bytes of port DX, big-endian, in AX.
fw_word:
        in %dx, %al
        mov %al, %ah
        in %dx, %al
        ret

# set_rtc: the real-time clock's date and time (int 1Ah AH=05h, AH=03h,
# in BCD) from time_text.
set_rtc:
        mov $time_text, %si
        call bcd_pair
        mov %al, %ch            # the century
        call bcd_pair
        mov %al, %cl            # the year
        call bcd_pair
        mov %al, %dh            # the month
        call bcd_pair
        mov %al, %dl            # the day
        mov $0x05, %ah
        int $0x1a
        call bcd_pair
        mov %al, %ch            # the hour
        call bcd_pair
        mov %al, %cl            # the minute
        call bcd_pair
        mov %al, %dh            # the second
        xor %dl, %dl            # no daylight saving
        mov $0x03, %ah
        int $0x1a
        ret

# bcd_pair: the two digits at SI as BCD in AL; SI past them.
bcd_pair:
        lodsb
        sub $'0', %al
        shl $4, %al
        mov %al, %ah
        lodsb
        sub $'0', %al
        or %ah, %al
        ret

time_file: .asciz "opt/tarn/time"
time_file_end:

        .bss
name_buffer: .space 56
time_text: .space 14
