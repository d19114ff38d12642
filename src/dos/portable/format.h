// One formatter behind printf and sprintf: %d with an optional 0 fill and
// width, %s, and %%. Values are full 32-bit ints.
#pragma once

#include <stdarg.h>

namespace dos {

// Takes each formatted character in turn.
using PutCharacter = void (*)(char c);

// The number of characters put.
int format(PutCharacter put, const char* format, va_list values);

}  // namespace dos
