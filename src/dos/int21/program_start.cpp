// Starting a program in our place (program_start.S): step 1 measures what
// the program asks for and whether it can start there, while all of us is
// still there; resident_exec then gives our memory up for it.
#include "dos/int21/machine.h"

namespace dos::int21 {

int start_program(const char* path) {
  const char* text = path;
  unsigned short error;
  bool failed;
  asm volatile("calll plan_start"
               : "=a"(error), "=@ccc"(failed), "+S"(text)
               :
               : "ebx", "ecx", "edx", "edi", "memory", "cc");
  if (failed) return -error;
  asm volatile("calll resident_exec" : "=a"(error), "+S"(path) : : "ebx", "ecx", "edx", "edi", "memory", "cc");
  return -error;
}

}  // namespace dos::int21
