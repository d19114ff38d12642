// Starting a program in our place (program_start.S): plan_start measures
// what the program asks for and whether it can start there, while all of
// us is still there, then resident_exec gives our memory up for it.
#include "dos/int21/machine.h"

namespace dos::int21 {

int start_program(const char* path) {
  unsigned short error;
  asm volatile("calll plan_start" : "=a"(error), "+S"(path) : : "ebx", "ecx", "edx", "edi", "memory", "cc");
  return -error;
}

}  // namespace dos::int21
