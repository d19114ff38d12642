#include "dos/dos.h"
#include "dos/portable/errors.h"
#include "dos/raw.h"

namespace dos {

// int chdir(const char *path);
int chdir(const char* path) {
  int result = raw::chdir(path);
  return result < 0 ? fail(result) : 0;
}

// DOS does not say whether a drive exists when it is selected, so the
// selection is checked by asking which drive is current afterwards.
int select_drive(int drive) {
  if (drive < 1 || drive > 32) return -1;
  raw::select_drive(drive - 1);
  return raw::current_drive() + 1 == drive ? 0 : -1;
}

int current_drive() { return raw::current_drive() + 1; }

}  // namespace dos
