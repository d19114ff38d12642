// The only code that touches the machine directly: the int 21h call, far
// memory reads, the program start and the resident piece.
#pragma once

namespace dos::int21 {

// The registers of an int 21h call, 16 bits each as DOS sees them. There
// is one set: a primitive fills what its service reads, call() loads them
// all, and what DOS returns in AX, BX, CX and DX lands back in them. One
// set in fixed memory costs the callers far fewer bytes than one each on
// the stack.
struct Registers {
  unsigned short ax, bx, cx, dx;
};
extern Registers registers;

// Calls int 21h: AX as DOS returns it, or minus AX when DOS reports failure
// with the carry flag. The carry starts set, so a service that never
// answers reads as a failure.
int call();

// Starts path (AX=4B00h, or in our place: program_start.S) with the
// command tail in the PSP; the process then ends with the program's exit
// code, or with 255 and a message on handle 1 when the start fails after
// our memory is given up. Returns only with nothing given up: minus the
// DOS error code.
int start_program(const char* path);

// int 24h: puts in a handler that answers every critical error with "Fail"
// (AL=3), so the DOS call that met it returns an error. Our exit puts our
// parent's back, as DOS does for every process.
void install_critical_error_handler();

// The byte at segment:offset.
unsigned char peek(unsigned short segment, unsigned short offset);

}  // namespace dos::int21
