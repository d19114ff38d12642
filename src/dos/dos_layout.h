// The DOS structures that the helper's assembly, its C++ port and the DOS
// test tools read and write: the program segment prefix (PSP), the
// memory-control block (MCB), the parameter block of AX=4B0xh (EXEC) and
// the .EXE header, as byte offsets that preprocessed assembly can use (the
// tools get them as .equ lines, made by the build), and the PSP as a packed
// struct for C++ that the build checks against them. Also the bounds that
// the resident region of the helper is sized by.
#pragma once

// The PSP: the 256 bytes in front of every program.
#define PSP_END_SEGMENT 0x02           // word: the first segment past the program's block
#define PSP_TERMINATE_ADDRESS 0x0a     // far pointer: int 22h as the parent had it
#define PSP_CTRL_BREAK_ADDRESS 0x0e    // far pointer: int 23h as the parent had it
#define PSP_CRITICAL_ERROR_ADDRESS 0x12  // far pointer: int 24h as the parent had it
#define PSP_PARENT 0x16                // word: the parent's PSP segment
#define PSP_HANDLE_TABLE 0x18          // the 20 bytes of the built-in handle table
#define PSP_HANDLE_TABLE_SIZE 20       // 0FFh: a handle that is not open
#define PSP_ENVIRONMENT 0x2c           // word: the environment's segment
#define PSP_HANDLE_POINTER 0x34        // far pointer to the handle table in use
#define PSP_PREVIOUS 0x38              // far pointer: the previous PSP (DOS 3 on)
#define PSP_FCB1 0x5c                  // the two FCBs a command processor fills
#define PSP_FCB2 0x6c
#define PSP_COMMAND_TAIL 0x80          // length byte, text, CR; the default DTA
#define PSP_SIZE 0x100
#define FCB_SIZE 16                    // of the unopened FCBs that AX=2901h fills

// The memory-control block: the paragraph in front of every block.
#define MCB_TYPE 0                     // byte: 'M', or 'Z' for the last block
#define MCB_OWNER 1                    // word: the owner's PSP, 0 when free
#define MCB_SIZE 3                     // word: the block in paragraphs, header excluded
#define MCB_LAST 0x5a                  // 'Z'

// The parameter block of AX=4B00h and AX=4B01h.
#define EXEC_ENVIRONMENT 0             // word: segment, 0 for a copy of the parent's
#define EXEC_TAIL 2                    // far pointers to the command tail and the FCBs
#define EXEC_FCB1 6
#define EXEC_FCB2 10
#define EXEC_SP 14                     // AX=4B01h returns the program's SS:SP
#define EXEC_SS 16
#define EXEC_IP 18                     // and CS:IP
#define EXEC_CS 20
#define EXEC_SIZE 22

// The header in front of an .EXE image, as far as the start reads it.
#define EXE_SIGNATURE 0x00             // "MZ", or "ZM"
#define EXE_SIGNATURE_MZ 0x5a4d
#define EXE_SIGNATURE_ZM 0x4d5a
#define EXE_PAGES 0x04                 // of 512 bytes, the header included
#define EXE_HEADER_PARAGRAPHS 0x08
#define EXE_MIN_ALLOC 0x0a             // paragraphs beyond the image
#define EXE_MAX_ALLOC 0x0c
#define EXE_RELOCATION_TABLE 0x18      // 40h or more in a Windows or OS/2 program
#define EXE_FIXED_FIELDS_END 0x1c      // the fields every .EXE has end here
#define EXE_NEW_HEADER 0x3c            // doubleword: where that program's header lies
#define EXE_HEADER_SIZE 0x40

// A .COM that UPX packed: "UPX!" behind the code that unpacks it.
#define UPX_COM_MARK 0x22

// The longest path the helper starts a program from, its NUL included:
// the program search (execlp) stops at longer ones, and the resident region
// holds this much for the path, with the resident stack right behind it.
#define DOS_PATH_SIZE 260
#define RESIDENT_STACK_SIZE 64
// The stack of the copy at the top of memory (S), which takes the place of
// the code that runs only in our image.
#define S_STACK_SIZE 128

#ifndef __ASSEMBLER__

#include <stddef.h>

namespace dos {

// A path of this many characters or more stops the program search.
constexpr unsigned kPathSize = DOS_PATH_SIZE;

struct FarPointer {
  unsigned short offset, segment;
};

struct [[gnu::packed]] ProgramSegmentPrefix {
  unsigned char exit_call[2];
  unsigned short end_segment;
  unsigned char reserved_04[6];
  FarPointer terminate_address;
  FarPointer ctrl_break_address;
  FarPointer critical_error_address;
  unsigned short parent;
  unsigned char handle_table[PSP_HANDLE_TABLE_SIZE];
  unsigned short environment;
  unsigned char reserved_2e[6];
  FarPointer handle_pointer;
  FarPointer previous;
  unsigned char reserved_3c[32];
  unsigned char fcb1[FCB_SIZE];
  unsigned char fcb2[FCB_SIZE];
  unsigned char reserved_7c[4];
  unsigned char command_tail_length;
  char command_tail[127];
};

static_assert(offsetof(ProgramSegmentPrefix, end_segment) == PSP_END_SEGMENT);
static_assert(offsetof(ProgramSegmentPrefix, terminate_address) == PSP_TERMINATE_ADDRESS);
static_assert(offsetof(ProgramSegmentPrefix, ctrl_break_address) == PSP_CTRL_BREAK_ADDRESS);
static_assert(offsetof(ProgramSegmentPrefix, critical_error_address) == PSP_CRITICAL_ERROR_ADDRESS);
static_assert(offsetof(ProgramSegmentPrefix, parent) == PSP_PARENT);
static_assert(offsetof(ProgramSegmentPrefix, handle_table) == PSP_HANDLE_TABLE);
static_assert(offsetof(ProgramSegmentPrefix, environment) == PSP_ENVIRONMENT);
static_assert(offsetof(ProgramSegmentPrefix, handle_pointer) == PSP_HANDLE_POINTER);
static_assert(offsetof(ProgramSegmentPrefix, previous) == PSP_PREVIOUS);
static_assert(offsetof(ProgramSegmentPrefix, fcb1) == PSP_FCB1);
static_assert(offsetof(ProgramSegmentPrefix, fcb2) == PSP_FCB2);
static_assert(offsetof(ProgramSegmentPrefix, command_tail_length) == PSP_COMMAND_TAIL);
static_assert(offsetof(ProgramSegmentPrefix, command_tail) == PSP_COMMAND_TAIL + 1);
static_assert(sizeof(ProgramSegmentPrefix) == PSP_SIZE);

}  // namespace dos

#endif
