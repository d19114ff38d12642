// The one table that turns a DOS error code (a raw result of minus the
// code) into errno.
#include <gtest/gtest.h>

#include "dos/portable/errors.h"

#include "dos/dos.h"

namespace {

// errno as a number: the values are what callers and the DOS C library's
// headers agree on, so they are written out here rather than named.
struct ErrorCase {
  int dos_code;
  const char* meaning;
  int error;
};

constexpr ErrorCase kErrorCases[] = {
    {1, "invalid function", 22},
    {2, "file not found", 2},
    {3, "path not found", 2},
    {4, "too many open files", 24},
    {5, "access denied", 13},
    {6, "invalid handle", 9},
    {7, "memory control blocks destroyed", 12},
    {8, "insufficient memory", 12},
    {9, "invalid memory block address", 12},
    {10, "invalid environment", -1},
    {11, "invalid format", 8},
    {12, "invalid access code", 22},
    {13, "invalid data", 22},
    {14, "reserved", -1},
    {15, "invalid drive", 2},
    {16, "attempt to remove the current directory", -1},
    {17, "not the same device", -1},
    {19, "write-protected disk", -1},
    {21, "drive not ready", -1},
    {29, "write fault", 9},
    {30, "read fault", 9},
    {31, "general failure", -1},
    {32, "sharing violation", 13},
    {33, "lock violation", 13},
    {36, "sharing buffer overflow", -1},
    {80, "file exists", -1},
    {83, "fail on int 24h", -1},
    {255, "no such code", -1},
};

TEST(PlatformErrors, EachDosCodeGivesItsErrno) {
  for (const ErrorCase& c : kErrorCases) {
    dos::errno = 1234;
    EXPECT_EQ(dos::fail(-c.dos_code), -1) << c.meaning;
    EXPECT_EQ(dos::errno, c.error) << "DOS error " << c.dos_code << ", " << c.meaning;
  }
}

TEST(PlatformErrors, AnErrorNumberOfOurOwn) {
  dos::errno = 0;
  EXPECT_EQ(dos::fail_with(dos::ENOSPC), -1);
  EXPECT_EQ(dos::errno, 28);
  EXPECT_EQ(dos::E2BIG, 7);
}

}  // namespace
