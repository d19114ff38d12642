#include "dos/dos.h"
#include "dos/raw.h"

namespace dos {

void fail_critical_errors() { raw::fail_critical_errors(); }

}  // namespace dos
