#include "dos/dos.h"

namespace dos {

namespace {

// One console read returns a whole line, so the buffer holds the longest line.
char input_buffer[130];
int input_used;
int input_next;

}  // namespace

// int getchar(void);  text mode: CR LF arrives as one newline.
int getchar() {
  if (input_next == input_used) {
    input_next = input_used = 0;
    int count = read(0, input_buffer, sizeof input_buffer);
    if (count <= 0) return EOF;
    for (int i = 0; i < count; ++i) {
      if (input_buffer[i] == '\r' && i + 1 < count && input_buffer[i + 1] == '\n') continue;
      input_buffer[input_used++] = input_buffer[i];
    }
  }
  return static_cast<unsigned char>(input_buffer[input_next++]);
}

}  // namespace dos
