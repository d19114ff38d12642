// Starting a program in our place: step 1, while all of us is still there.
// program_start.S holds the steps that follow and describes all five.
#include "dos/int21/machine.h"

// plan_start (SI = the path): step 1. Sets start_memory, start_ax,
// start_environment_bytes, start_environment_copy and start_in_place;
// returns with the carry flag and the DOS error code in AX when the
// program's file cannot be read.
__asm__(R"(
  .section .bss.program_header, "aw", @nobits
program_header:           # the first 64 bytes of an .EXE
  .skip 64

  .section .text.plan_start, "ax", @progbits
  .code16
plan_start:
  movw %si, %dx
  movw $0x3d00, %ax
  int $0x21
  jc 9f
  xchgw %ax, %bx
  movw $0xffff, start_memory
  movw $1, start_in_place
  movb $0x3f, %ah
  movw $64, %cx
  movw $program_header, %dx
  int $0x21
  jc 8f
  xchgw %ax, %cx
  movw program_header, %ax
  cmpw $0x5a4d, %ax
  je 1f
  cmpw $0x4d5a, %ax
  jne 5f
1:
  cmpw $28, %cx
  jb 5f
  // An .EXE asks for its PSP, its image as DOS counts it (whole pages, in
  // 16 bits, less the header) and max_alloc, at most all there is.
  movw program_header + 4, %ax
  shlw $5, %ax
  subw program_header + 8, %ax
  addw $0x10, %ax
  jc 2f
  addw program_header + 0x0c, %ax
  jc 2f
  movw %ax, start_memory
2:
  // With no min_alloc and no max_alloc it is loaded high, which only the
  // plain start does.
  movw program_header + 0x0a, %ax
  orw program_header + 0x0c, %ax
  jnz 3f
  movb $0, start_in_place
3:
  // A Windows or OS/2 program (NE, PE, LE, LX behind the offset at 3Ch):
  // AX=4B01h would load its DOS stub, where AX=4B00h may start the
  // program itself.
  cmpw $64, %cx
  jne 5f
  cmpw $0x40, program_header + 0x18
  jb 5f
  movw $0x4200, %ax
  movw program_header + 0x3c, %dx
  movw program_header + 0x3e, %cx
  int $0x21
  jc 5f
  movb $0x3f, %ah
  movw $2, %cx
  movw $program_header, %dx
  int $0x21
  jc 5f
  decw %ax
  decw %ax
  jnz 5f
  movw program_header, %ax
  cmpw $0x454e, %ax
  je 4f
  cmpw $0x4550, %ax
  je 4f
  cmpw $0x454c, %ax
  je 4f
  cmpw $0x584c, %ax
  jne 5f
4:
  movb $0, start_in_place
5:
  movb $0x3e, %ah
  int $0x21

  // The two FCBs from the command tail, as a command processor fills
  // them; their drive checks are the program's AX.
  movw $0x81, %si
  movw $0x5c, %di
  call 6f
  movb %al, start_ax
  movw $0x6c, %di
  call 6f
  movb %al, start_ax + 1

  // The environment: its strings, then the NUL of the empty one, within
  // 32 KB. None at all, or DOS before 3.0 (no AH=50h or 62h, no
  // allocation strategy), leaves only the plain start.
  movw 0x2c, %ax
  movw %ax, %es
  xorw %di, %di
  movw $0x8000, %cx
  testw %ax, %ax
  jz 72f
  xorb %al, %al
7:
  scasb
  je 71f
  repne scasb
  je 7b
72:
  movb $0, start_in_place
71:
  movw %di, start_environment_bytes
  addw $16, %di
  shrw $4, %di
  movw %di, start_environment_copy
  pushw %ds
  popw %es
  movw $0x3000, %ax
  int $0x21
  cmpb $3, %al
  jae 73f
  movb $0, start_in_place
  jmp 76f
73:
  // The program's copy of the environment can be made from ours once it
  // is freed, so that S need not hold a second one while the program
  // loads; unless a free block lies right below ours: the two would
  // merge, and the header of what the copy's block leaves free could land
  // in our strings before DOS reads them. int 21h AH=52h: the first block
  // header is the word before ES:BX; the chain leads to the one below ours.
  movb $0x52, %ah
  int $0x21
  movw %es:-2(%bx), %ax
  movw 0x2c, %dx
  decw %dx
74:
  movw %ax, %es
  stc
  adcw %es:3, %ax
  cmpw %dx, %ax
  je 75f
  ja 76f
  cmpb $0x5a, %es:0
  jne 74b
  jmp 76f
75:
  cmpw $0, %es:1
  je 76f
  movw $0, start_environment_copy
76:
  pushw %ds
  popw %es
  xorw %ax, %ax
  retl

8:
  pushw %ax
  movb $0x3e, %ah
  int $0x21
  popw %ax
  stc
9:
  retl

// int 21h AX=2901h: the name at SI into the FCB at DI; AL 0FFh when its
// drive is invalid, else 0.
6:
  movw $0x2901, %ax
  int $0x21
  cmpb $0xff, %al
  je 61f
  xorb %al, %al
61:
  ret
  .code16gcc
  .text
)");

namespace dos::int21 {

int start_program(const char* path) {
  const char* text = path;
  unsigned short error;
  bool failed;
  asm volatile("calll plan_start"
               : "=a"(error), "=@ccc"(failed), "+S"(text)
               :
               : "ebx", "ecx", "edx", "edi", "memory");
  if (failed) return -error;
  asm volatile("calll resident_exec" : "=a"(error), "+S"(path) : : "ebx", "ecx", "edx", "edi", "memory");
  return -error;
}

}  // namespace dos::int21
