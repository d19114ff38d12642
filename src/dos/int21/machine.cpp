#include "dos/int21/machine.h"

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
