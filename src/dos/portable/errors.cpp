#include "dos/dos.h"
#include "dos/portable/errors.h"
#include "dos/raw.h"

namespace dos {

int errno;

namespace {

struct ErrorMapping {
  unsigned char dos_code;
  unsigned char error_number;
};

// DOS error codes that have an errno of their own; any other gives -1.
constexpr ErrorMapping kErrorTable[] = {
    {raw::kInvalidFunction, EINVAL},
    {raw::kFileNotFound, ENOENT},
    {raw::kPathNotFound, ENOENT},
    {raw::kTooManyOpenFiles, EMFILE},
    {raw::kAccessDenied, EACCES},
    {raw::kInvalidHandle, EBADF},
    {raw::kMemoryBlocksDestroyed, ENOMEM},
    {raw::kNotEnoughMemory, ENOMEM},
    {raw::kInvalidMemoryBlock, ENOMEM},
    {raw::kInvalidFormat, ENOEXEC},
    {raw::kInvalidAccessCode, EINVAL},
    {raw::kInvalidData, EINVAL},
    {raw::kInvalidDrive, ENOENT},
    {raw::kNoMoreFiles, ENOENT},
    {raw::kWriteFault, EBADF},
    {raw::kReadFault, EBADF},
    {raw::kSharingViolation, EACCES},
    {raw::kLockViolation, EACCES},
};

// The table above by DOS code, made when compiling: a lookup is shorter
// code than a search.
constexpr unsigned kCodeCount = raw::kLockViolation + 1;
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
