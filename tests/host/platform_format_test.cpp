// The formatter behind printf and sprintf, standard output's buffering, and
// tolower.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform_child.h"

#include "dos/dos.h"

namespace {

using platform_test::in_child;
using platform_test::open_pipe_without_waiting;
using platform_test::open_terminal;

struct NumberCase {
  const char* format;
  int value;
  const char* expected;
};

// Values beyond 16 bits (65536, -32769) print in full. A zero-padded width counts the sign ("%03d"
// of -7 gives "-07"), and a width smaller than the digits cuts nothing off.
constexpr NumberCase kNumberCases[] = {
    {"%d", 0, "0"},
    {"%d", 42, "42"},
    {"%d", -5, "-5"},
    {"%d", INT_MAX, "2147483647"},
    {"%d", INT_MIN, "-2147483648"},
    {"%d", 65536, "65536"},
    {"%d", -32769, "-32769"},
    {"%02d", 7, "07"},
    {"%02d", 0, "00"},
    {"%02d", 12, "12"},
    {"%02d", 123, "123"},
    {"%03d", 7, "007"},
    {"%03d", 45, "045"},
    {"%03d", 1000, "1000"},
    {"%03d", -7, "-07"},
    {"%03d", INT_MIN, "-2147483648"},
    {"%3d", -7, " -7"},
    {"[%d]", -1, "[-1]"},
    {"%d%%", 50, "50%"},
};

TEST(PlatformFormat, NumbersOnATable) {
  for (const NumberCase& c : kNumberCases) {
    char buffer[64];
    // The buffer is filled with 'x' first, so a missing terminator shows up as trailing x's. The
    // length is checked against the text without its terminator.
    memset(buffer, 'x', sizeof buffer);
    int length = dos::sprintf(buffer, c.format, c.value);
    EXPECT_STREQ(buffer, c.expected) << c.format << " of " << c.value;
    EXPECT_EQ(length, static_cast<int>(strlen(c.expected))) << c.format << " of " << c.value;
  }
}

struct TextCase {
  const char* format;
  const char* text;
  const char* expected;
};

// A format with no conversion ignores the extra argument.
constexpr TextCase kTextCases[] = {
    {"%s", "", ""},
    {"%s", "C:\\DOS\\COMMAND.COM", "C:\\DOS\\COMMAND.COM"},
    {"[%s]", "", "[]"},
    {"<%s>", "a b", "<a b>"},
    {"", "unused", ""},
    {"no conversion", "unused", "no conversion"},
    {"%s%%", "100", "100%"},
};

TEST(PlatformFormat, StringsOnATable) {
  for (const TextCase& c : kTextCases) {
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    int length = dos::sprintf(buffer, c.format, c.text);
    EXPECT_STREQ(buffer, c.expected) << c.format << " of \"" << c.text << "\"";
    EXPECT_EQ(length, static_cast<int>(strlen(c.expected))) << c.format << " of \"" << c.text << "\"";
  }
}

TEST(PlatformFormat, SeveralValuesInOneFormat) {
  char buffer[64];
  // "03-14-1994 ok" is 13 characters. "rc=-2;" is 6, since the trailing empty string adds nothing.
  EXPECT_EQ(dos::sprintf(buffer, "%02d-%02d-%d %s", 3, 14, 1994, "ok"), 13);
  EXPECT_STREQ(buffer, "03-14-1994 ok");
  EXPECT_EQ(dos::sprintf(buffer, "%s=%d;%s", "rc", -2, ""), 6);
  EXPECT_STREQ(buffer, "rc=-2;");
}

// Standard output goes to a pipe the child itself holds both ends of, so it
// can look, without waiting, at what has been written so far.
std::string take_written(int pipe_end) {
  std::string taken;
  char buffer[1024];
  // The read end does not wait, so an empty pipe ends the loop at once instead of blocking.
  for (ssize_t count; (count = ::read(pipe_end, buffer, sizeof buffer)) > 0;) taken.append(buffer, count);
  return taken;
}

int stdout_to_pipe() {
  int ends[2];
  // Exit status 120 marks a child that could not make its pipe.
  if (!open_pipe_without_waiting(ends)) ::_exit(120);
  ::dup2(ends[1], 1);
  ::close(ends[1]);
  return ends[0];
}

// printf returns 10, the length of "value -12\n". Nothing reaches the pipe until flush_stdout, and
// what does reach it is 11 bytes, because of the CR LF.
TEST(PlatformStdout, HeldWhileNotADeviceUntilFlushed) {
  auto outcome = in_child([] {
    int seen = stdout_to_pipe();
    int length = dos::printf("%s %d\n", "value", -12);
    std::string report = "returned " + std::to_string(length) + ";";
    report += "before flush [" + take_written(seen) + "];";
    dos::flush_stdout();
    report += "after flush [" + take_written(seen) + "]";
    return report;
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.report, "returned 10;before flush [];after flush [value -12\r\n]");
}

// The 512 bytes are held back. Two more bytes make exactly the first 512 go out, and flush_stdout
// then writes the "bc" that remained.
TEST(PlatformStdout, WrittenWhenTheBufferIsFull) {
  auto outcome = in_child([] {
    int seen = stdout_to_pipe();
    std::string block(512, 'a');
    dos::printf("%s", block.c_str());
    std::string report = std::to_string(take_written(seen).size()) + ";";
    dos::printf("bc");
    std::string written = take_written(seen);
    report += std::to_string(written.size()) + (written == block ? " the first 512;" : " other;");
    dos::flush_stdout();
    report += take_written(seen);
    return report;
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.report, "0;512 the first 512;bc");
}

TEST(PlatformStdout, ExitWritesWhatIsHeld) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // dos::exit must write the held text and end the child with status 5. The report stays empty
  // because the lambda never returns.
  auto outcome = in_child([&] {
    ::close(ends[0]);
    ::dup2(ends[1], 1);
    dos::printf("line one\nline %d\n", 2);
    dos::exit(5);
    return std::string("exit returned");
  });
  ::close(ends[1]);
  // The parent closes its write end first, so this read loop ends once the child's copy is closed
  // when it exits.
  std::string written;
  char buffer[256];
  for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) written.append(buffer, count);
  ::close(ends[0]);
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.report, "");
  EXPECT_EQ(written, "line one\r\nline 2\r\n");
}

// A pseudo-terminal is a character device: each printf reaches it at once.
TEST(PlatformStdout, WrittenThroughToACharacterDevice) {
  auto outcome = in_child([] {
    int terminal, device;
    // Without a pseudo-terminal the report differs from the expected text, so the test fails
    // rather than hangs.
    if (!open_terminal(&terminal, &device)) return std::string("no pseudo-terminal");
    ::dup2(device, 1);
    dos::printf("prompt %d? ", 1);
    alarm(60);  // output held back would otherwise leave the read below waiting for ever
    char buffer[64];
    ssize_t count = ::read(terminal, buffer, sizeof buffer);
    return std::string(buffer, count > 0 ? count : 0);
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.report, "prompt 1? ");
}

struct CaseChange {
  int given;
  int expected;
};

// Negative values from signed chars are included to show that they come back unchanged too.
constexpr CaseChange kCaseChanges[] = {
    {'A', 'a'}, {'M', 'm'}, {'Z', 'z'}, {'a', 'a'}, {'z', 'z'}, {'@', '@'}, {'[', '['},
    {'`', '`'}, {'{', '{'}, {'0', '0'}, {'\\', '\\'}, {0, 0}, {0x7f, 0x7f},
    // Bytes from 0x80 on, as unsigned values and as signed chars: no change.
    {0x80, 0x80}, {0x8e, 0x8e}, {0xc1, 0xc1}, {0xff, 0xff},
    {static_cast<signed char>(0x8e), static_cast<signed char>(0x8e)},
    {static_cast<signed char>(0xc1), static_cast<signed char>(0xc1)},
    {static_cast<signed char>(0xff), static_cast<signed char>(0xff)},
};

// Only 'A' to 'Z' change. Neighbouring characters such as '@', '[', '`' and '{', as well as 0,
// 0x7f and every byte from 0x80 on, come back as given.
TEST(PlatformText, ToLowerChangesOnlyAToZ) {
  for (const CaseChange& c : kCaseChanges) {
    EXPECT_EQ(dos::tolower(c.given), c.expected) << "tolower(" << c.given << ")";
  }
}

}  // namespace
