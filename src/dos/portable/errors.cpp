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

// The table above by DOS code, made when compiling: a lookup is shorter
// code than a search.
constexpr unsigned kCodeCount = 34;
struct ErrorNumbers {
  signed char by_code[kCodeCount];
};

constexpr ErrorNumbers MakeErrorNumbers() {
  ErrorNumbers numbers{};
  for (signed char& number : numbers.by_code) number = -1;
  for (const ErrorMapping& mapping : kErrorTable) numbers.by_code[mapping.dos_code] = mapping.error_number;
  return numbers;
}

constexpr ErrorNumbers kErrorNumbers = MakeErrorNumbers();

}  // namespace

int fail(long raw_result) {
  unsigned long code = 0UL - static_cast<unsigned long>(raw_result);
  return fail_with(code < kCodeCount ? kErrorNumbers.by_code[code] : -1);
}

int fail_with(int error_number) {
  errno = error_number;
  return -1;
}

}  // namespace dos
