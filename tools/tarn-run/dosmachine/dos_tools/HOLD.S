# HOLD.COM PORT TEXT - the point where a QEMU machine's booted DOS is
# saved (resume.py): tells the host TEXT on PORT (host.inc) and waits for
# a key. The host saves the machine there, and a later run starts from the
# saved machine with disks of its own and types the key. So that DOS then
# sees those disks and not what it read of the disks it booted from, HOLD
# makes it forget what it holds of every drive before it ends, before the
# shell reads the next line of AUTOEXEC.BAT: the buffers (int 21h AH=0Dh
# writes them and frees them) and each drive's parameter block, marked as
# never accessed so that DOS builds it again from the disk's BPB (the
# block's free-cluster count and search start with it). DOS's clock has
# counted only the ticks since the boot went on, so the date and time are
# set again from the machine's real-time clock, which counts on while the
# machine is saved. Nothing goes to the screen.
        .include "dos.inc"
        .include "host.inc"
        .globl _start
_start:
        mov $PSP_COMMAND_TAIL + 1, %si
        call tell_host
        mov $0x00, %ah          # int 16h AH=00h: wait for a key
        int $0x16
        mov $0x0d, %ah          # int 21h AH=0Dh: disk reset
        int $0x21
        call forget_drives
        call set_clock
        EXIT 0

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
# real-time clock (int 1Ah AH=04h, AH=02h, in BCD).
set_clock:
        mov $0x04, %ah
        int $0x1a
        jc 1f
        mov %ch, %al            # the century
        call from_bcd
        mov $100, %bl
        mul %bl
        mov %ax, %bx
        mov %cl, %al            # the year in the century
        call from_bcd
        xor %ah, %ah
        add %ax, %bx
        mov %bx, %cx
        mov %dh, %al
        call from_bcd
        mov %al, %dh            # the month
        mov %dl, %al
        call from_bcd
        mov %al, %dl            # the day
        mov $0x2b, %ah
        int $0x21
        mov $0x02, %ah
        int $0x1a
        jc 1f
        mov %ch, %al
        call from_bcd
        mov %al, %ch            # the hour
        mov %cl, %al
        call from_bcd
        mov %al, %cl            # the minute
        mov %dh, %al
        call from_bcd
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
