#include "dos/dos.h"
#include "dos/portable/errors.h"

namespace dos {

int errno;

namespace {

struct ErrorMapping {
  unsigned char dos_code;
  unsigned char error_number;
};

// DOS error codes that have an errno of their own; any other gives -1.
constexpr ErrorMapping kErrorTable[] = {
    {1, EINVAL},    // invalid function
    {2, ENOENT},    // file not found
    {3, ENOENT},    // path not found
    {4, EMFILE},    // too many open files
    {5, EACCES},    // access denied
    {6, EBADF},     // invalid handle
    {7, ENOMEM},    // memory control blocks destroyed
    {8, ENOMEM},    // insufficient memory
    {9, ENOMEM},    // invalid memory block address
    {11, ENOEXEC},  // invalid format
    {12, EINVAL},   // invalid access code
    {13, EINVAL},   // invalid data
    {15, ENOENT},   // invalid drive
    {18, ENOENT},   // no more files
    {29, EBADF},    // write fault
    {30, EBADF},    // read fault
    {32, EACCES},   // sharing violation
    {33, EACCES},   // lock violation
};

}  // namespace

int fail(long raw_result) {
  long code = -raw_result;
  int error_number = -1;
  for (const ErrorMapping& mapping : kErrorTable) {
    if (mapping.dos_code == code) error_number = mapping.error_number;
  }
  return fail_with(error_number);
}

int fail_with(int error_number) {
  errno = error_number;
  return -1;
}

}  // namespace dos
