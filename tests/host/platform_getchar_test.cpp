// getchar: one read of handle 0 fills its buffer, CR LF arrives as one
// newline, and a read of nothing or a failed read is end of input. getchar
// keeps what it has read between calls, so every case runs in a child
// process of its own, with handle 0 made a pipe.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform_child.h"

#include "dos/dos.h"

namespace {

using platform_test::in_child;

// What getchar returned, spelled out: letters as themselves, "LF", "CR",
// other bytes as numbers, "EOF".
std::string spell(const std::vector<int>& values) {
  std::string text;
  for (int value : values) {
    if (!text.empty()) text += ' ';
    if (value == dos::EOF) {
      text += "EOF";
    } else if (value == '\n') {
      text += "LF";
    } else if (value == '\r') {
      text += "CR";
    } else if (value > ' ' && value < 0x7f) {
      text += static_cast<char>(value);
    } else {
      text += std::to_string(value);
    }
  }
  return text;
}

// Calls getchar until end of input (and once more after it), at most limit times.
std::vector<int> read_to_end(int limit = 300) {
  std::vector<int> values;
  while (limit--) {
    values.push_back(dos::getchar());
    if (values.back() == dos::EOF) break;
  }
  values.push_back(dos::getchar());
  return values;
}

// Handle 0 becomes a pipe; the child keeps its write end, returned.
int input_pipe(const std::string& text) {
  int ends[2];
  if (pipe(ends) != 0) ::_exit(120);
  if (::write(ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(121);
  ::dup2(ends[0], 0);
  ::close(ends[0]);
  return ends[1];
}

struct InputCase {
  std::string input;
  std::vector<int> expected;
};

const InputCase kInputCases[] = {
    {"ab\r\ncd\r\n", {'a', 'b', '\n', 'c', 'd', '\n', dos::EOF, dos::EOF}},
    {"", {dos::EOF, dos::EOF}},
    {"\r\n\r\n", {'\n', '\n', dos::EOF, dos::EOF}},
    {"a\nb", {'a', '\n', 'b', dos::EOF, dos::EOF}},
    {"x\ry\r", {'x', '\r', 'y', '\r', dos::EOF, dos::EOF}},
    {"\xff\x80\x8e\r\n", {0xff, 0x80, 0x8e, '\n', dos::EOF, dos::EOF}},
};

TEST(PlatformGetchar, LinesToTheEndOfInput) {
  for (const InputCase& c : kInputCases) {
    auto outcome = in_child([&] {
      ::close(input_pipe(c.input));
      return spell(read_to_end());
    });
    EXPECT_EQ(outcome.report, spell(c.expected)) << "input " << testing::PrintToString(c.input);
  }
}

// A line longer than one read's worth comes in over several reads, whole.
TEST(PlatformGetchar, ALineLongerThanTheBuffer) {
  std::string line(300, 'x');
  auto outcome = in_child([&] {
    ::close(input_pipe(line + "\r\nz"));
    return spell(read_to_end(400));
  });
  EXPECT_EQ(outcome.report, spell(std::vector<int>(line.begin(), line.end())) + " LF z EOF EOF");
}

// After the first call handle 0 is closed: the rest of what the one read
// brought still comes, then the failed read is end of input.
TEST(PlatformGetchar, TheRestOfALineIsHeldForTheNextCalls) {
  auto outcome = in_child([] {
    ::close(input_pipe("ab\r\ncd\r\n"));
    std::vector<int> values{dos::getchar()};
    ::close(0);
    for (int value : read_to_end()) values.push_back(value);
    return spell(values);
  });
  EXPECT_EQ(outcome.report, "a b LF c d LF EOF EOF");
}

TEST(PlatformGetchar, AFailedReadIsEndOfInput) {
  auto outcome = in_child([] {
    ::close(0);
    return spell(read_to_end());
  });
  EXPECT_EQ(outcome.report, "EOF EOF");
}

// The child itself holds the pipe's write end, so a second read before it
// writes more would wait for ever: getchar must return what one read gave.
TEST(PlatformGetchar, OneReadAtATime) {
  auto outcome = in_child([] {
    alarm(60);  // a getchar that waits for more input would otherwise hang the test
    int more = input_pipe("ab\r\n");
    std::vector<int> values;
    for (int i = 0; i < 3; ++i) values.push_back(dos::getchar());
    if (::write(more, "c", 1) != 1) return std::string("write failed");
    values.push_back(dos::getchar());
    ::close(more);
    for (int value : read_to_end()) values.push_back(value);
    return spell(values);
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.report, "a b LF c EOF EOF");
}

}  // namespace
