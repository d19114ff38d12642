#include "dos/int21/machine.h"

// The image begins with a jump over the resident region (program_start.S)
// to the start-up code, which lies after it: the region's stack and path
// area cover the start-up code once it has done its work.
__asm__(R"(
  .section .startup, "ax", @progbits
  .code16
  .globl _start
_start:
  jmp .Lstart_up

  .section .startup.init, "ax", @progbits
// Start-up. DOS loads a .COM at offset 100h with every segment register on
// the PSP. The processor check begins with 8086 instructions only: an 8086
// keeps flag bits 12-15 set, a 286 in real mode keeps them clear, and only
// a 386 or later lets a program change them. In a DOS window the program
// runs in virtual-8086 mode, where the monitor may keep those flags from
// changing; the PE bit of the machine status word (a 286 instruction, so
// read once the 8086 is ruled out) shows that mode, which only a 386 has.
// The flags as DOS gave them are put back after the check. Then the
// memory block DOS gave us (its end is the PSP word at 02h) must reach the
// top of our stack: DOS loads a .COM into any block that holds its file,
// and a stack above the block's end would overwrite the next block's
// header. Then the stack moves to the top of our own image (with the high
// half of ESP cleared), BSS is zeroed and the C++ start-up runs.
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
  movw 2, %ax
  movw %cs, %dx
  subw %dx, %ax
  cmpw $needed_paragraphs, %ax
  jb .Lsmall_block
  movl $_stack_top, %esp
  cld
  movw $__bss_start, %di
  movw $_end, %cx
  subw %di, %cx
  xorb %al, %al
  rep stosb
  .code16gcc
  call start_program
.Lold_processor:
  .code16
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
  .code16gcc
  .text
)");

// The int 24h handler: "Fail" for every critical error. It lies in the
// image; the program start puts in one of its resident region before the
// image gives up its memory.
__asm__(R"(
  .section .text.critical_error_fail, "ax", @progbits
  .code16
critical_error_fail:
  movb $3, %al
  iretw
  .code16gcc
  .text
)");

namespace dos::int21 {

Registers registers;

extern "C" char critical_error_fail[];

// int 21h AX=2524h takes the handler from DS:DX.
void install_critical_error_handler() {
  registers.ax = 0x2524;
  registers.dx = static_cast<unsigned short>(reinterpret_cast<unsigned long>(critical_error_fail));
  call();
}

int call() {
  bool carry;
  asm volatile("stc\n\tint $0x21"
               : "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx), "+d"(registers.dx), "=@ccc"(carry)
               :
               : "memory", "cc");
  return carry ? -registers.ax : registers.ax;
}

unsigned char peek(unsigned short segment, unsigned short offset) {
  unsigned char value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%w2), %0" : "=q"(value) : "r"(segment), "b"(offset));
  return value;
}

}  // namespace dos::int21
