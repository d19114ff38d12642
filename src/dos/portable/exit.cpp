#include "dos/dos.h"
#include "dos/raw.h"

namespace dos {

// void exit(int status);  held output is written first.
void exit(int status) {
  flush_stdout();
  raw::exit(status);
}

}  // namespace dos
