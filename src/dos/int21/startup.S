// Start-up: what runs from the first byte of the image until the C++ side
// (call_main, start.cpp) takes over. It runs before the processor is
// known to be a 386, so up to that check it uses 8086 instructions only.
#include "dos/dos_layout.h"

// The image begins with a jump over the resident region (program_start.S)
// to the rest of the start-up, which lies after it: the region's stack and
// path area cover this code once it has done its work.
  .section .startup, "ax", @progbits
  .code16
  .globl _start
_start:
  jmp .Lstart_up

  .section .startup.init, "ax", @progbits
// DOS loads a .COM at offset 100h with every segment register on the PSP.
// An 8086 keeps flag bits 12-15 set, a 286 in real mode keeps them clear,
// and only a 386 or later lets a program change them. In a DOS window the
// program runs in virtual-8086 mode, where the monitor may keep those flags
// from changing; the PE bit of the machine status word (a 286 instruction,
// so read once the 8086 is ruled out) shows that mode, which only a 386
// has. The flags as DOS gave them are put back after the check.
.Lstart_up:
  pushf
  pushf
  pop %ax
  and $0x0fff, %ax
  push %ax
  popf
  pushf
  pop %ax
  and $0xf000, %ax
  cmp $0xf000, %ax
  je .Lold_processor
  smsw %ax
  test $1, %al
  jnz .Lnew_processor
  movw $0x7000, %ax
  push %ax
  popf
  pushf
  pop %ax
  test $0x7000, %ax
  jz .Lold_processor
.Lnew_processor:
  popf
  // The memory block DOS gave us must reach the top of our stack: DOS
  // loads a .COM into any block that holds its file, and a stack above the
  // block's end would overwrite the next block's header.
  movw PSP_END_SEGMENT, %ax
  movw %cs, %dx
  subw %dx, %ax
  cmpw $needed_paragraphs, %ax
  jb .Lsmall_block
  // The stack at the top of our own image, the high half of ESP cleared
  // for the 32-bit code; BSS zeroed; then the C++ side, which never
  // returns (a 32-bit call, as 16-bit code made by g++ -m16 expects).
  movl $_stack_top, %esp
  cld
  movw $__bss_start, %di
  movw $_end, %cx
  subw %di, %cx
  xorb %al, %al
  rep stosb
  calll call_main

// int 21h AH=09h writes why we refuse to run, AH=4Ch ends us with 1.
.Lold_processor:
  movw $.Lold_processor_message, %dx
.Lrefuse_start:
  movb $0x09, %ah
  int $0x21
  movw $0x4c01, %ax
  int $0x21
.Lsmall_block:
  movw $.Lsmall_block_message, %dx
  jmp .Lrefuse_start
.Lold_processor_message:
  .ascii "TARNDOS needs an 80386 or later processor\r\n$"
.Lsmall_block_message:
  .ascii "Not enough memory for TARNDOS\r\n$"

// No executable stack: the note keeps the linker from assuming one.
  .section .note.GNU-stack, "", @progbits
