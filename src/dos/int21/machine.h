// The only code that touches the machine directly: the int 21h call, far
// memory reads and the program start. Everything else fills Registers.
#pragma once

namespace dos::int21 {

struct Registers {
  unsigned ax, bx, cx, dx, si, di;
};

// Calls int 21h; true when DOS reports failure with the carry flag. The
// carry starts set, so a service that never answers reads as a failure.
bool call(Registers& registers);

// int 21h AX=4B00h with DS:DX the program and ES:BX the parameter block.
// Restores the segments and stack that DOS may lose on the way.
bool start_program(const char* path, void* parameter_block, unsigned* error);

// The byte at segment:offset, and our own segment (CS = DS = ES = SS).
unsigned char peek(unsigned segment, unsigned offset);
unsigned own_segment();

}  // namespace dos::int21
