# SETNAME.COM D: OLDHEX NEWHEX [ATTRHEX] - puts any 11 bytes into the
# name of an entry in the root directory of drive D:, by absolute disk
# write, as any DOS program can.  OLDHEX and NEWHEX are 22 hex digits each:
# the entry's 11 name bytes as they stand on the disk, and the 11 to put
# there instead, whatever they are ('/', NUL, lower case, control
# characters, '.'); ATTRHEX, two hex digits, puts that attribute byte in
# too.  It exists to make a damaged or hostile directory entry for real,
# through DOS itself, such as DOS's own calls never make, so that a test
# shows what the host does when it reads such a disk back.
#
# It empties DOS's buffers (int 21h AH=0Dh), so the disk holds what DOS
# wrote last; reads the boot sector with int 25h, in the packet form
# (CX = FFFFh) that takes any partition size; from its BPB, the root
# directory's first sector (reserved + FATs * sectors per FAT) and its
# sectors (root entries * 32 / bytes per sector, rounded up); reads them a
# sector at a time until one holds an entry whose 11 name bytes are OLD
# (any entry, a free or deleted one too), puts NEW (and the attribute)
# there, writes that sector back with int 26h and empties DOS's buffers
# again, so DOS holds no stale copy of it.  Only the first such entry
# changes.  Exit code 0 done, 1 no such entry, 2 bad usage, 3 a disk
# error (an int 25h/26h error, its code in hex in the message, or a boot
# sector without a FAT12/FAT16 BPB); each but 0 with a line on standard
# error.  DOSBox's int 25h reads nothing from a mounted folder or floppy
# image and says it did, so there it ends with 3, "no FAT12/FAT16 boot
# sector".
        .include "dos.inc"
        .equ MAX_SECTOR, 4096   # the largest sector taken
        .equ NAME_BYTES, 11
        .equ ENTRY_BYTES, 32
        .globl _start
_start:
        cld
        mov $PSP_COMMAND_TAIL + 1, %si
        call skip_blanks
        lodsb                   # the drive letter
        and $0xdf, %al          # capital
        sub $'A', %al
        cmp $25, %al
        ja usage
        mov %al, drive          # 0 = A:
        lodsb
        cmp $':', %al
        jne usage
        call end_of_word
        jc usage
        call skip_blanks
        mov $old_name, %di
        call parse_name
        jc usage
        call skip_blanks
        mov $new_name, %di
        call parse_name
        jc usage
        call skip_blanks
        movb $0, has_attr
        call at_end
        je 1f
        mov $attr, %di
        mov $1, %cx
        call parse_hex
        jc usage
        call end_of_word
        jc usage
        movb $1, has_attr
        call skip_blanks
        call at_end
        jne usage

1:      call reset              # the disk as DOS sees it
        mov $buf, %di           # a read that does nothing leaves zeros
        mov $MAX_SECTOR, %cx
        xor %al, %al
        rep stosb
        xor %ax, %ax            # the boot sector
        xor %dx, %dx
        call read_sector
        mov $msg_read, %si
        jc disk_error

        # The BPB: a FAT12/FAT16 one, whose root directory has a place.
        mov buf + 11, %bx       # bytes per sector
        cmp $ENTRY_BYTES, %bx
        jb no_bpb
        cmp $MAX_SECTOR, %bx
        ja no_bpb
        test $ENTRY_BYTES - 1, %bx
        jnz no_bpb
        cmpb $0, buf + 16       # FATs
        je no_bpb
        cmpw $0, buf + 17       # root entries (0 on FAT32)
        je no_bpb
        cmpw $0, buf + 22       # sectors per FAT (0 on FAT32)
        je no_bpb

        xor %ah, %ah            # first root sector: reserved + FATs * per FAT
        mov buf + 16, %al
        mulw buf + 22           # DX:AX
        add buf + 14, %ax
        adc $0, %dx
        mov %ax, sector
        mov %dx, sector + 2
        mov buf + 17, %ax       # its sectors: (entries * 32 + bps - 1) / bps
        mov $ENTRY_BYTES, %cx
        mul %cx
        add %bx, %ax
        adc $0, %dx
        sub $1, %ax
        sbb $0, %dx
        div %bx
        mov %ax, left
        shr $5, %bx             # entries a sector
        mov %bx, per_sector

next_sector:
        mov sector, %ax
        mov sector + 2, %dx
        call read_sector
        mov $msg_read, %si
        jc disk_error
        mov $buf, %bx
        mov per_sector, %dx
2:      mov %bx, %si
        mov $old_name, %di
        mov $NAME_BYTES, %cx
        repe cmpsb
        je found
        add $ENTRY_BYTES, %bx
        dec %dx
        jnz 2b
        addw $1, sector
        adcw $0, sector + 2
        decw left
        jnz next_sector
        mov $msg_none, %si
        mov $1, %al
        jmp fail

found:  mov $new_name, %si      # BX = the entry
        mov %bx, %di
        mov $NAME_BYTES, %cx
        rep movsb
        cmpb $0, has_attr
        je 3f
        mov attr, %al
        mov %al, NAME_BYTES(%bx)
3:      mov sector, %ax
        mov sector + 2, %dx
        call write_sector
        mov $msg_write, %si
        jc disk_error
        call reset              # no stale copy of the sector in DOS
        EXIT 0

usage:  mov $msg_usage, %si
        mov $2, %al
        jmp fail

no_bpb: mov $msg_bpb, %si
        mov $3, %al
        jmp fail

# disk_error: end with exit code 3 and the message at SI, followed by the
# int 25h/26h error code in AX in hex (AL the critical-error code).
disk_error:
        mov $error_code, %di
        mov $4, %cx
1:      rol $4, %ax
        push %ax
        and $0x0f, %al
        add $'0', %al
        cmp $'9', %al
        jbe 2f
        add $'A' - '9' - 1, %al
2:      stosb
        pop %ax
        loop 1b
        mov $STDERR, %bx
        call puts
        mov $error_code, %si
        call puts
        call crlf
        EXIT 3

# reset: int 21h AH=0Dh, DOS writes its changed buffers and forgets them.
reset:
        mov $0x0d, %ah
        int $0x21
        ret

# read_sector, write_sector: logical sector DX:AX of the drive, one, into
# or from buf, by int 25h or 26h with a packet.  CF set on an error, AX
# then its code.  These calls may change any register but the segment
# registers and leave the flags on the stack.
# One call serves both: the interrupt's number is put into its INT; the
# call to fill_packet that follows empties the prefetch queue.
read_sector:
        movb $0x25, disk_int + 1
        jmp disk_call
write_sector:
        movb $0x26, disk_int + 1
disk_call:
        call fill_packet
        push %bx
        push %cx
        push %dx
        push %si
        push %di
        push %bp
        push %ds
        push %es
        mov drive, %al
        mov $0xffff, %cx
        mov $packet, %bx
disk_int:
        int $0x25
        pop %bx                 # the flags it left; POP keeps CF
        pop %es
        pop %ds
        pop %bp
        pop %di
        pop %si
        pop %dx
        pop %cx
        pop %bx
        ret

fill_packet:
        mov %ax, packet_sector
        mov %dx, packet_sector + 2
        movw $1, packet_count
        movw $buf, packet_buffer
        mov %cs, packet_buffer + 2
        ret

# parse_name: the 22 hex digits of a name at DS:SI into the 11 bytes at
# ES:DI, a word of their own.  CF set when they are not.
parse_name:
        mov $NAME_BYTES, %cx
        call parse_hex
        jc 1f
        call end_of_word
1:      ret

# parse_hex: 2 * CX hex digits at DS:SI into CX bytes at ES:DI.  Returns
# SI past them; CF set on a character that is not one.
parse_hex:
1:      call hex_digit
        jc 2f
        mov %al, %ah
        shl $4, %ah
        call hex_digit
        jc 2f
        or %ah, %al
        stosb
        loop 1b
        clc
2:      ret

# hex_digit: the hex digit at DS:SI in AL, SI past it; CF set when it is none.
hex_digit:
        mov (%si), %al
        sub $'0', %al
        cmp $9, %al
        jbe 1f
        mov (%si), %al
        or $0x20, %al           # small letter
        sub $'a', %al
        cmp $5, %al
        ja 2f
        add $10, %al
1:      inc %si
        clc
        ret
2:      stc
        ret

# at_end: ZF set when DS:SI is at the end of the tail (CR or NUL).
at_end:
        cmpb $CR, (%si)
        je 1f
        cmpb $0, (%si)
1:      ret

# end_of_word: CF clear when DS:SI is at a blank, a tab or the end.
end_of_word:
        call at_end
        je 1f
        cmpb $BLANK, (%si)
        je 1f
        cmpb $TAB, (%si)
        je 1f
        stc
        ret
1:      clc
        ret

msg_usage:      .asciz "usage: SETNAME D: OLDHEX NEWHEX [ATTRHEX] (22, 22 and 2 hex digits)"
msg_none:       .asciz "no such entry in the root directory"
msg_read:       .asciz "disk read error "
msg_write:      .asciz "disk write error "
msg_bpb:        .asciz "no FAT12/FAT16 boot sector"
error_code:     .asciz "0000h"

        .bss
drive:          .space 1
has_attr:       .space 1
attr:           .space 1
old_name:       .space NAME_BYTES
new_name:       .space NAME_BYTES
        .balign 2
sector:         .space 4
left:           .space 2
per_sector:     .space 2
packet:
packet_sector:  .space 4
packet_count:   .space 2
packet_buffer:  .space 4
        .balign 16
buf:            .space MAX_SECTOR
