#include "dos/int21/machine.h"

// Start-up. DOS loads a .COM at offset 100h with every segment register on
// the PSP. The processor check uses 8086 instructions only: an 8086 keeps
// flag bits 12-15 set, a 286 in real mode keeps them clear; only a 386 or
// later lets a program change them. Then the stack moves to the top of our
// own image (with the high half of ESP cleared), BSS is zeroed and the C++
// start-up runs. The flags as DOS gave them are put back after the check.
__asm__(R"(
  .section .startup, "ax", @progbits
  .code16
  .globl _start
_start:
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
  or $0x7000, %ax
  push %ax
  popf
  pushf
  pop %ax
  test $0x7000, %ax
  jz .Lold_processor
  popf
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
  movb $0x09, %ah
  int $0x21
  movw $0x4c01, %ax
  int $0x21
.Lold_processor_message:
  .ascii "TARNDOS needs an 80386 or later processor\r\n$"
  .code16gcc
  .text
)");

namespace dos::int21 {

bool call(Registers& r) {
  bool carry;
  asm volatile("stc\n\tint $0x21"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(carry)
               :
               : "memory");
  r.ax &= 0xffff;
  r.bx &= 0xffff;
  r.cx &= 0xffff;
  r.dx &= 0xffff;
  return carry;
}

namespace {
unsigned long stack_during_start;
}

// DOS 2 loses every register across AX=4B00h, and later versions keep only
// some, so the stack pointer is kept in memory reached through CS.
bool start_program(const char* path, void* parameter_block, unsigned* error) {
  bool carry;
  unsigned ax = 0x4b00;
  asm volatile(
      "pushl %%ebp\n\t"
      "movl %%esp, %%cs:%P[slot]\n\t"
      "stc\n\t"
      "int $0x21\n\t"
      "movw %%cs, %%bx\n\t"
      "movw %%bx, %%ss\n\t"
      "movl %%cs:%P[slot], %%esp\n\t"
      "movw %%bx, %%ds\n\t"
      "movw %%bx, %%es\n\t"
      "popl %%ebp"
      : "+a"(ax), "=@ccc"(carry), "+d"(path), "+b"(parameter_block)
      : [slot] "i"(&stack_during_start)
      : "ecx", "esi", "edi", "memory");
  *error = ax & 0xffff;
  return carry;
}

unsigned char peek(unsigned segment, unsigned offset) {
  unsigned char value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(offset));
  return value;
}

unsigned own_segment() {
  unsigned short segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

}  // namespace dos::int21
