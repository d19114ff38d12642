// The only code that touches the machine directly: the int 21h call, far
// memory reads, the program start and the resident piece. Everything else
// fills Registers.
#pragma once

namespace dos::int21 {

struct Registers {
  unsigned ax, bx, cx, dx, si, di;
};

// Calls int 21h; true when DOS reports failure with the carry flag. The
// carry starts set, so a service that never answers reads as a failure.
bool call(Registers& registers);

// Keeps only the PSP and the resident piece at the start of the image
// (int 21h AH=4Ah) and starts path (AX=4B00h) with the command tail at PSP
// 80h; the process then ends with the program's exit code, or with 255 and
// a message on handle 1 when the start fails. Returns only when the shrink
// fails: the DOS error code, with nothing given up.
unsigned exec_resident(const char* path);

// The byte at segment:offset.
unsigned char peek(unsigned segment, unsigned offset);

}  // namespace dos::int21
