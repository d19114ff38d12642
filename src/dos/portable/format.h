// One formatter behind printf and sprintf: %d with an optional 0 fill and
// width, %s, and %%. Values are full 32-bit ints.
#pragma once

#include <stdarg.h>

namespace dos {

using PutCharacter = void (*)(char c, void* context);

int format(PutCharacter put, void* context, const char* format, va_list values);

}  // namespace dos
