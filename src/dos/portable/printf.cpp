// Standard output: held in a 512-byte buffer, written through before printf
// returns while handle 1 is a character device, so prompts are on screen
// before the program waits; otherwise written when full and at exit.
#include "dos/dos.h"
#include "dos/portable/format.h"
#include "dos/raw.h"

namespace dos {

namespace {

constexpr unsigned kStdoutSize = 512;
char stdout_buffer[kStdoutSize];
unsigned stdout_used;

void put_stdout(char c) {
  if (stdout_used == kStdoutSize) flush_stdout();
  stdout_buffer[stdout_used++] = c;
}

// Where sprintf puts the next character.
char* string_end;

void put_string(char c) { *string_end++ = c; }

}  // namespace

// void fflush(stdout);  a failed write drops the text, as at exit.
void flush_stdout() {
  if (stdout_used) write(1, stdout_buffer, stdout_used);
  stdout_used = 0;
}

// int printf(const char *format, ...);
int printf(const char* text, ...) {
  va_list values;
  va_start(values, text);
  int length = format(put_stdout, text, values);
  va_end(values);
  if (raw::is_character_device(1) > 0) flush_stdout();
  return length;
}

// int sprintf(char *buffer, const char *format, ...);
int sprintf(char* buffer, const char* text, ...) {
  va_list values;
  va_start(values, text);
  string_end = buffer;
  int length = format(put_string, text, values);
  va_end(values);
  *string_end = '\0';
  return length;
}

}  // namespace dos
