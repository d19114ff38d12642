// How the int 21h port's C++ reaches the machine: the one int 21h call,
// far memory reads and the "Fail" critical-error handler (machine.cpp), and
// the start of a program (program_start.cpp, into program_start.S). Every
// int 21h of the C++ side goes through call(), so that each starts with the
// carry set; the rest are in the .S files: start-up (startup.S) and the
// program start.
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

// Starts path with the command tail in the PSP: in our place (AX=4B01h,
// program_start.S), or the plain way (AX=4B00h), after which we end with
// the program's exit code. A start that fails once our memory is given up
// ends us with 255 and a message on handle 1. Returns only with nothing
// given up: minus the DOS error code.
int start_program(const char* path);

// int 24h: puts in a handler that answers every critical error with "Fail"
// (AL=3), so the DOS call that met it returns an error. Our exit puts our
// parent's back, as DOS does for every process.
void install_critical_error_handler();

// The byte at segment:offset.
unsigned char peek(unsigned short segment, unsigned short offset);

}  // namespace dos::int21
