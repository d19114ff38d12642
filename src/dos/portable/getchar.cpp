#include "dos/dos.h"

namespace dos {

namespace {

// One console read returns a whole line, so the buffer holds the longest
// line. The characters not yet taken lie from input_next to input_end.
char input_buffer[130];
char* input_next;
char* input_end;

}  // namespace

// int getchar(void);  text mode: CR LF arrives as one newline.
int getchar() {
  if (input_next == input_end) {
    int count = read(0, input_buffer, sizeof input_buffer);
    input_next = input_end = input_buffer;
    if (count <= 0) return EOF;
    for (const char* c = input_buffer; c != input_buffer + count; ++c) {
      if (*c == '\r' && c + 1 != input_buffer + count && c[1] == '\n') continue;
      *input_end++ = *c;
    }
  }
  return static_cast<unsigned char>(*input_next++);
}

}  // namespace dos
