// The C++ side of start-up: the command tail in the PSP becomes argc and
// argv the way DOS C start-up splits it, then main runs.
#include "dos/dos.h"

int main(int argc, char** argv);

// The PSP lies at offset 0 of our segment; the linker script names it.
extern "C" unsigned char psp[256];

namespace {

constexpr int kMaxArguments = 32;
char program_name[] = "TARNDOS";
char argument_text[128];
char* argument_list[kMaxArguments + 1];

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Split at blanks and tabs; a stretch in double quotes is part of one
// argument, without its quotes.
int split_arguments() {
  unsigned length = psp[0x80] < 127 ? psp[0x80] : 127;
  const char* tail = reinterpret_cast<const char*>(psp + 0x81);
  const char* end = tail + length;
  char* out = argument_text;
  int count = 0;
  argument_list[count++] = program_name;
  const char* p = tail;
  while (true) {
    while (p < end && is_blank(*p)) ++p;
    if (p == end || *p == '\r') break;
    if (count == kMaxArguments) break;
    argument_list[count++] = out;
    bool quoted = false;
    while (p < end && *p != '\r' && (quoted || !is_blank(*p))) {
      if (*p == '"') {
        quoted = !quoted;
      } else {
        *out++ = *p;
      }
      ++p;
    }
    *out++ = '\0';
  }
  argument_list[count] = nullptr;
  return count;
}

}  // namespace

// Called from the start-up assembly only.
extern "C" [[noreturn, gnu::used]] void start_program() {
  int count = split_arguments();
  dos::exit(main(count, argument_list));
}
