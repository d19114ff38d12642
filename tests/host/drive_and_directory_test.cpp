// ChangeDriveAndDirectory in this process: the result, the text it leaves
// (one trailing backslash removed in place) and the directory it leaves
// current. The host's one drive is C:, rooted at /.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "run/change_drive_and_directory.h"
#include "support/runner_helper.h"
#include "support/trq_files.h"

namespace runner_test {
namespace {

namespace fs = std::filesystem;

class ChangeDriveAndDirectoryTest : public trq_test::TrqTest {
 protected:
  void SetUp() override {
    TrqTest::SetUp();
    start_ = fs::current_path();
    fs::create_directories(Path("dir/sub"));
    dir_dos_ = DosPath(fs::canonical(dir_).string()).substr(2);  // no drive
  }
  void TearDown() override {
    fs::current_path(start_);
    TrqTest::TearDown();
  }

  // @ in a row stands for the test's directory in DOS form, without a drive.
  std::string Expand(std::string text) const {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir_dos_);
    return text;
  }

  fs::path start_;
  std::string dir_dos_;
};

struct DirectoryCase {
  const char* text;    // the text handed over; @ is the test's directory (\tmp\...)
  short result;
  const char* after;   // the text afterwards
  const char* cwd;     // the current directory afterwards: "." unchanged,
                       // "/" the root, else a path below the test's directory
};

TEST_F(ChangeDriveAndDirectoryTest, ChangesDriveAndDirectoryAsTheTextSays) {
  const DirectoryCase cases[] = {
      {"", 1, "", "."},
      {"C:", 1, "C:", "."},
      {"c:", 1, "c:", "."},
      {"C:\\", 1, "C:\\", "/"},
      {"\\", 1, "\\", "/"},
      {"\\\\", 1, "\\", "/"},
      {"c:@\\dir\\", 1, "c:@\\dir", "dir"},
      {"C:@\\dir", 1, "C:@\\dir", "dir"},
      {"@\\dir\\sub\\", 1, "@\\dir\\sub", "dir/sub"},
      // Only the last backslash goes: the host is handed "...\dir\".
      {"C:@\\dir\\\\", 1, "C:@\\dir\\", "dir"},
      {"dir\\sub", 1, "dir\\sub", "dir/sub"},
      {"dir\\", 1, "dir", "dir"},
      {"C:dir", 1, "C:dir", "dir"},
      {"C:dir\\sub\\", 1, "C:dir\\sub", "dir/sub"},
      // Any byte before a colon is taken as a drive.
      {"1:\\x", 0, "1:\\x", "."},
      {"Q:\\", 0, "Q:\\", "."},
      {"Q:", 0, "Q:", "."},
      {"a:dir", 0, "a:dir", "."},
      // '#' and 0x83 share the low five bits of 'C'; neither is drive C.
      {"#:\\", 0, "#:\\", "."},
      {"\x83:\\", 0, "\x83:\\", "."},
      // A lone colon is no drive prefix; it is a directory name.
      {":", 0, ":", "."},
      {"C:@\\nodir\\", 0, "C:@\\nodir", "."},
      {"nodir", 0, "nodir", "."},
  };
  std::string base = fs::canonical(dir_).string();
  for (const DirectoryCase& row : cases) {
    std::string text = Expand(row.text);
    SCOPED_TRACE("text \"" + text + "\"");
    fs::current_path(base);
    char buffer[300];
    std::memset(buffer, '!', sizeof buffer);
    std::memcpy(buffer, text.c_str(), text.size() + 1);

    EXPECT_EQ(ChangeDriveAndDirectory(buffer), row.result);
    EXPECT_EQ(std::string(buffer), Expand(row.after));
    // Nothing past the original terminator is touched.
    EXPECT_EQ(buffer[text.size()], '\0');
    EXPECT_EQ(buffer[text.size() + 1], '!');

    std::string cwd = row.cwd;
    std::string expected = cwd == "/" ? "/" : cwd == "." ? base : base + "/" + cwd;
    EXPECT_EQ(fs::current_path().string(), expected);
  }
}

}  // namespace
}  // namespace runner_test
