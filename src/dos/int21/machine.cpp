#include "dos/int21/machine.h"

// The image begins with the resident piece: the only bytes that stay in
// memory while the command processor runs. _start jumps over it to the
// start-up code.
//
// resident_exec (SI = the program's path, DS = ES = our segment) shrinks
// our block to the PSP, the piece, its stack and the path (int 21h AH=4Ah),
// copies the path behind the stack (its source, in BSS or on the heap,
// lies past the new block but stays untouched: nothing allocates in
// between) and starts the program (AX=4B00h) with the parameter block on
// the piece's stack: our environment, the command tail at PSP 80h and the
// FCBs at PSP 5Ch and 6Ch. DOS 2 loses every register across AX=4B00h, so
// the stack comes back from its fixed top. The program's exit code
// (AH=4Dh) becomes ours (AH=4Ch). Once the block has shrunk the rest of the
// image may be gone, so a start that fails then can only say so on handle
// 1 and end with status 255. Only a failed shrink returns, with the DOS
// error code in AX and nothing given up. The piece's 128-byte stack and
// the path lie over the start-up code and the code after it, which have
// done their work by then.
__asm__(R"(
  .section .startup, "ax", @progbits
  .code16
  .globl _start
_start:
  jmp .Lstart_up

resident_exec:
  movw %si, %di
  xorb %al, %al
  movw $-1, %cx
  repne scasb
  leaw resident_path + 15(%di), %bx
  subw %si, %bx
  shrw $4, %bx
  movb $0x4a, %ah
  int $0x21
  jc .Lkept
  movw $resident_stack_top, %sp
  movw $resident_path, %di
0:
  lodsb
  stosb
  testb %al, %al
  jnz 0b
  pushw %cs
  pushw $0x6c
  pushw %cs
  pushw $0x5c
  pushw %cs
  pushw $0x80
  pushw $0
  movw %sp, %bx
  movw $resident_path, %dx
  movw $0x4b00, %ax
  int $0x21
  movw %cs, %bx
  movw %bx, %ss
  movw $resident_stack_top - 14, %sp
  movw %bx, %ds
  jc .Lnot_started
  movb $0x4d, %ah
  int $0x21
  movb $0x4c, %ah
  int $0x21
.Lnot_started:
  movb $0x40, %ah
  movw $1, %bx
  movw $.Lnot_started_end - .Lnot_started_message, %cx
  movw $.Lnot_started_message, %dx
  int $0x21
  movw $0x4cff, %ax
  int $0x21
.Lkept:
  retl
.Lnot_started_message:
  .ascii "Unable to load command processor\r\n"
.Lnot_started_end:

  .set resident_stack_top, . + 128
  .set resident_path, resident_stack_top
  .globl resident_path

// Start-up. DOS loads a .COM at offset 100h with every segment register on
// the PSP. The processor check begins with 8086 instructions only: an 8086
// keeps flag bits 12-15 set, a 286 in real mode keeps them clear, and only
// a 386 or later lets a program change them. In a DOS window the program
// runs in virtual-8086 mode, where the monitor may keep those flags from
// changing; the PE bit of the machine status word (a 286 instruction, so
// read once the 8086 is ruled out) shows that mode, which only a 386 has.
// Then the stack moves to the top of our own image (with the high half of
// ESP cleared), BSS is zeroed and the C++ start-up runs. The flags as DOS
// gave them are put back after the check.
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

// The int 24h handler: "Fail" for every critical error. It lies in the
// image, which outlives it: the former handler is back before the image
// gives up its memory.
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

namespace {

// The handler that install_critical_error_handler replaced: offset, segment.
unsigned short kept_critical_error_handler[2];

}  // namespace

// int 21h AX=3524h returns the handler in ES:BX; ES is put back, as the
// compiler expects it to equal DS. AX=2524h takes the new one from DS:DX.
void install_critical_error_handler() {
  asm volatile(
      "pushw %%es\n\t"
      "movw $0x3524, %%ax\n\t"
      "int $0x21\n\t"
      "movw %%bx, %0\n\t"
      "movw %%es, %1\n\t"
      "popw %%es\n\t"
      "movw $0x2524, %%ax\n\t"
      "movw $critical_error_fail, %%dx\n\t"
      "int $0x21"
      : "=m"(kept_critical_error_handler[0]), "=m"(kept_critical_error_handler[1])
      :
      : "eax", "ebx", "edx", "memory");
}

void restore_critical_error_handler() {
  if (!kept_critical_error_handler[1]) return;
  asm volatile(
      "pushw %%ds\n\t"
      "ldsw %0, %%dx\n\t"
      "movw $0x2524, %%ax\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      :
      : "m"(kept_critical_error_handler)
      : "eax", "edx", "memory");
}

int call() {
  bool carry;
  asm volatile("stc\n\tint $0x21"
               : "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx), "+d"(registers.dx), "=@ccc"(carry)
               :
               : "memory");
  return carry ? -registers.ax : registers.ax;
}

unsigned exec_resident(const char* path) {
  unsigned error;
  asm volatile("calll resident_exec" : "=a"(error), "+S"(path) : : "ebx", "ecx", "edx", "edi", "memory");
  return error & 0xffff;
}

unsigned char peek(unsigned short segment, unsigned short offset) {
  unsigned char value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%w2), %0" : "=q"(value) : "r"(segment), "b"(offset));
  return value;
}

}  // namespace dos::int21
