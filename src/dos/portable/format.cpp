#include "dos/portable/format.h"

namespace dos {

namespace {

// The formatter's state lives in fixed memory: one format runs at a time,
// and the DOS build reaches fixed memory with shorter code than the stack.
PutCharacter sink;
int put_count;

void emit(char c) {
  sink(c);
  ++put_count;
}

}  // namespace

int format(PutCharacter put, const char* f, va_list values) {
  sink = put;
  put_count = 0;
  for (; *f; ++f) {
    char c = *f;
    if (c == '%') {
      char fill = ' ';
      if (*++f == '0') fill = *f++;
      int width = 0;
      while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
      c = *f;
      if (c == 's' || c == 'd') {
        char number[12];  // outlives the else branch: text may point into it
        const char* text;
        if (c == 's') {
          text = va_arg(values, const char*);
        } else {
          // The digits backwards from the end of number, then the sign;
          // a 0 fill goes between the sign and the digits, blanks before
          // both.
          int value = va_arg(values, int);
          unsigned magnitude = value < 0 ? 0U - static_cast<unsigned>(value) : value;
          char* first = number + sizeof number - 1;
          *first = '\0';
          do {
            *--first = static_cast<char>('0' + magnitude % 10);
          } while (magnitude /= 10);
          if (value < 0) *--first = '-';
          width -= number + sizeof number - 1 - first;
          if (value < 0 && fill == '0') emit(*first++);
          for (; width > 0; --width) emit(fill);
          text = first;
        }
        while (*text) emit(*text++);
        continue;
      }
      if (!c) break;  // %% and anything unknown print the character itself
    }
    emit(c);
  }
  return put_count;
}

}  // namespace dos
