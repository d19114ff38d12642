#include "dos/portable/format.h"

namespace dos {

int format(PutCharacter put, void* context, const char* format, va_list values) {
  int length = 0;
  auto emit = [&](char c) {
    put(c, context);
    ++length;
  };
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      emit(*f);
      continue;
    }
    ++f;
    char fill = ' ';
    if (*f == '0') {
      fill = '0';
      ++f;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    if (*f == 's') {
      for (const char* s = va_arg(values, const char*); *s; ++s) emit(*s);
    } else if (*f == 'd') {
      int value = va_arg(values, int);
      unsigned magnitude = value < 0 ? 0U - static_cast<unsigned>(value) : value;
      char digits[10];
      int count = 0;
      do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude);
      if (value < 0) {
        if (fill == '0') emit('-');
        --width;
      }
      for (int pad = width - count; pad > 0; --pad) emit(fill);
      if (value < 0 && fill != '0') emit('-');
      while (count) emit(digits[--count]);
    } else if (*f) {
      emit(*f);  // %% and anything unknown print the character itself
    } else {
      break;
    }
  }
  return length;
}

}  // namespace dos
