#include "dos/dos.h"

namespace dos {

// Only A to Z change; bytes from 0x80 on are no letters.
int tolower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

unsigned strlen(const char* text) {
  unsigned length = 0;
  while (text[length]) ++length;
  return length;
}

int memcmp(const void* a, const void* b, unsigned count) {
  auto* x = static_cast<const unsigned char*>(a);
  auto* y = static_cast<const unsigned char*>(b);
  for (unsigned i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* memcpy(void* to, const void* from, unsigned count) {
  auto* x = static_cast<unsigned char*>(to);
  auto* y = static_cast<const unsigned char*>(from);
  for (unsigned i = 0; i < count; ++i) x[i] = y[i];
  return to;
}

const void* memchr(const void* where, int byte, unsigned count) {
  auto* x = static_cast<const unsigned char*>(where);
  for (unsigned i = 0; i < count; ++i) {
    if (x[i] == static_cast<unsigned char>(byte)) return x + i;
  }
  return nullptr;
}

}  // namespace dos
