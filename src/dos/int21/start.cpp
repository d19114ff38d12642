// The C++ side of start-up: the command tail in the PSP becomes argc and
// argv the way DOS C start-up splits it, then main runs.
#include "dos/dos.h"
#include "dos/dos_layout.h"

int main(int argc, char** argv);

// The PSP lies at offset 0 of our segment; the linker script names it.
extern "C" dos::ProgramSegmentPrefix psp;

namespace {

constexpr int kMaxArguments = 32;
char program_name[] = "TARNDOS";
char argument_text[128];
char* argument_list[kMaxArguments + 1];

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Split at blanks and tabs; a stretch in double quotes is part of one
// argument, without its quotes. The list after the last argument stays
// null, as BSS starts.
int split_arguments() {
  const char* p = psp.command_tail;
  const char* end = p + (psp.command_tail_length < 127 ? psp.command_tail_length : 127);
  char* out = argument_text;
  char** next = argument_list;
  *next++ = program_name;
  while (true) {
    while (p < end && is_blank(*p)) ++p;
    if (p == end || *p == '\r' || next == argument_list + kMaxArguments) break;
    *next++ = out;
    bool quoted = false;
    for (; p < end && *p != '\r' && (quoted || !is_blank(*p)); ++p) {
      if (*p == '"') {
        quoted = !quoted;
      } else {
        *out++ = *p;
      }
    }
    *out++ = '\0';
  }
  return static_cast<int>(next - argument_list);
}

}  // namespace

// Called from the start-up assembly only.
extern "C" [[noreturn, gnu::used]] void call_main() {
  int count = split_arguments();
  dos::exit(main(count, argument_list));
}
