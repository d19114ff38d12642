#include "dos/dos.h"
#include "dos/raw.h"

namespace dos {

// void *malloc(unsigned size);  memory is never given back.
void* malloc(unsigned size) { return raw::allocate(size); }

}  // namespace dos
