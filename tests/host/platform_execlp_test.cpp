// The execlp program search on real folders. The programs are shell scripts
// that write their own name and the arguments they got into a file and end
// with status 3 (argument 0 itself is lost on the way through "#!"); ".bat" files are plain text, to be run only through
// COMSPEC, itself such a script. execlp replaces the process, so each case
// runs in a child process of its own.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform_child.h"

#include "dos/dos.h"

namespace {

namespace fs = std::filesystem;
using platform_test::in_child;

constexpr int kProgramStatus = 3;

std::string dos_path(const fs::path& host) {
  std::string text = "C:" + host.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

struct ExeclpCase {
  const char* what;
  std::string program;
  std::vector<std::string> arguments;  // after argument 0
  bool comspec;                        // COMSPEC set to the command processor script
  const char* path;                    // PATH, or null for none; {p1}, {p2}, {long}, {longer}: folders
  std::string ran;                     // what the started program wrote; empty: nothing ran
  int error;                           // errno when nothing ran
};

class PlatformExeclp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/platform_execlp_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* name : {"cur/a.com", "cur/a.exe", "cur/b.exe", "cur/d.exe", "cur/e.txt.com", "cur/h.com",
                             "cur/t.com", "p1/h.com", "p1/g.com", "p1/j.com", "p1/k.exe", "p1/sub/q.com",
                             "p2/p.com", "p2/m.exe", "p2/q.com"}) {
      program(name);
    }
    for (const char* name : {"cur/a.bat", "cur/b.bat", "cur/c.bat", "cur/F.BAT", "p1/p.bat"}) {
      file(name, "@ECHO OFF\r\n", fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::create_directories(root_ / "cur/d.com");
    file("cur/g.com", "#!/bin/sh\nexit 3\n", fs::perms::owner_read | fs::perms::owner_write);  // not executable
    file("cur/j.com", "MZ not a program\n", fs::perms::owner_all);
    program("comspec");
    // Programs whose paths are 259 characters long, each beside one of 260:
    // one named with a folder, one found along PATH.
    long_name_ = "long/" + std::string(200, 'x') + "/" + std::string(259 - 4 - 206, 'n');
    program("cur/" + long_name_ + ".com");
    program("cur/" + long_name_ + "n.com");
    long_folder_ = std::string(259 - 6 - 1 - dos_path(root_ / "l").size(), 'y');
    program("l/" + long_folder_ + "/m.com");
    program("l/" + long_folder_ + "y/m.com");
  }

  static void TearDownTestSuite() { fs::remove_all(root_); }

  // An executable script that records its name and arguments in ran.txt.
  static void program(const std::string& name) {
    file(name,
         "#!/bin/sh\nprintf '%s' '" + name + "' > '" + (root_ / "ran.txt").string() +
             "'\nfor a in \"$@\"; do printf ' [%s]' \"$a\" >> '" + (root_ / "ran.txt").string() +
             "'; done\nexit 3\n",
         fs::perms::owner_all);
  }

  static void file(const std::string& name, const std::string& text, fs::perms permissions) {
    fs::path file = root_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    fs::permissions(file, permissions);
  }

  static std::string expand(std::string text) {
    text = replace_all(text, "{p1}", dos_path(root_ / "p1"));
    text = replace_all(text, "{p2}", dos_path(root_ / "p2"));
    text = replace_all(text, "{long}", dos_path(root_ / "l" / long_folder_));
    return replace_all(text, "{longer}", dos_path(root_ / "l" / (long_folder_ + "y")));
  }

  // Runs one case in a child, which reports only when execlp returned.
  static void run(const ExeclpCase& c) {
    fs::remove(root_ / "ran.txt");
    auto outcome = in_child([&] {
      if (::chdir((root_ / "cur").c_str()) != 0) return std::string("no folder");
      if (c.comspec) {
        setenv("COMSPEC", dos_path(root_ / "comspec").c_str(), 1);
      } else {
        unsetenv("COMSPEC");
      }
      if (c.path) {
        setenv("PATH", expand(c.path).c_str(), 1);
      } else {
        unsetenv("PATH");
      }
      dos::errno = 0;
      const char* name = c.program.c_str();
      const auto& a = c.arguments;
      int result = -2;
      switch (a.size()) {
        case 0: result = dos::execlp(name, name, nullptr); break;
        case 1: result = dos::execlp(name, name, a[0].c_str(), nullptr); break;
        case 2: result = dos::execlp(name, name, a[0].c_str(), a[1].c_str(), nullptr); break;
        case 3: result = dos::execlp(name, name, a[0].c_str(), a[1].c_str(), a[2].c_str(), nullptr); break;
      }
      return "returned " + std::to_string(result) + " errno " + std::to_string(dos::errno);
    });
    std::ifstream in(root_ / "ran.txt", std::ios::binary);
    std::string ran((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (c.ran.empty()) {
      EXPECT_EQ(outcome.report, "returned -1 errno " + std::to_string(c.error)) << c.what;
      EXPECT_EQ(ran, "") << c.what;
    } else {
      EXPECT_EQ(outcome.report, "") << c.what;
      EXPECT_EQ(ran, expand(c.ran)) << c.what;
      EXPECT_EQ(outcome.status, kProgramStatus) << c.what;
    }
  }

  static fs::path root_;
  static std::string long_name_;    // in cur/; with ".com", 259 characters
  static std::string long_folder_;  // in l/; its DOS path with "\m.com", 259 characters
};

fs::path PlatformExeclp::root_;
std::string PlatformExeclp::long_name_;
std::string PlatformExeclp::long_folder_;

const char* kPath = "{p1};{p2}";

TEST_F(PlatformExeclp, ExtensionsAndBatchFiles) {
  const ExeclpCase cases[] = {
      {".com before .exe and .bat", "a", {"one", "two"}, true, nullptr, "cur/a.com [one] [two]", 0},
      {".exe before .bat", "b", {}, true, nullptr, "cur/b.exe", 0},
      {".bat through COMSPEC /c", "c", {"x", "y"}, true, nullptr, "comspec [/c] [c.bat] [x] [y]", 0},
      {"a folder is no program", "d", {}, true, nullptr, "cur/d.exe", 0},
      {"the name as given", "a.exe", {"1"}, true, nullptr, "cur/a.exe [1]", 0},
      {"a .bat named", "a.bat", {"1"}, true, nullptr, "comspec [/c] [a.bat] [1]", 0},
      {"a .BAT in capitals", "F.BAT", {}, true, nullptr, "comspec [/c] [F.BAT]", 0},
      {"with an extension nothing is added", "e.txt", {}, true, nullptr, "", 2},
      {"a .bat without COMSPEC", "c", {}, false, nullptr, "", 8},
      {"a named .bat without COMSPEC", "a.bat", {}, false, nullptr, "", 8},
      {"not executable", "g", {}, true, nullptr, "", 13},
      {"not a program", "j", {}, true, nullptr, "", 8},
      {"no such program", "nothing", {}, true, nullptr, "", 2},
  };
  for (const ExeclpCase& c : cases) run(c);
}

TEST_F(PlatformExeclp, PathOnlyForBareNamesAndOnlyAfterError2) {
  const ExeclpCase cases[] = {
      {"the first folder that has it", "p", {"z"}, true, kPath, "comspec [/c] [{p1}\\p.bat] [z]", 0},
      {"a later folder", "m", {}, true, kPath, "p2/m.exe", 0},
      {"the current folder first", "h", {}, true, kPath, "cur/h.com", 0},
      {"a name with extension", "k.exe", {}, true, kPath, "p1/k.exe", 0},
      {"in no folder", "nothing", {}, true, kPath, "", 2},
      {"no PATH", "m", {}, true, nullptr, "", 2},
      {"a backslash", "sub\\q", {}, true, kPath, "", 2},
      {"a slash", "sub/q", {}, true, kPath, "", 2},
      {"a drive", "C:q", {}, true, kPath, "", 2},
      {"access denied is no reason to search", "g", {}, true, kPath, "", 13},
      {"a bad format is no reason to search", "j", {}, true, kPath, "", 8},
  };
  for (const ExeclpCase& c : cases) run(c);
}

TEST_F(PlatformExeclp, PathsOf260CharactersStop) {
  const ExeclpCase cases[] = {
      {"259 characters", long_name_, {}, true, nullptr, "cur/" + long_name_ + ".com", 0},
      {"260 characters", long_name_ + "n", {}, true, nullptr, "", 2},
      {"259 characters along PATH", "m", {}, true, "{long}", "l/" + long_folder_ + "/m.com", 0},
      {"260 characters along PATH", "m", {}, true, "{longer}", "", 2},
      // 260 only with ".com" added: the search stops before the next folder.
      {"260 characters along PATH, a later folder has it", "m", {}, true, "{longer};{p2}", "", 2},
  };
  for (const ExeclpCase& c : cases) run(c);
}

TEST_F(PlatformExeclp, TheCommandTailHoldsAt125Characters) {
  const std::string x60(60, 'x');
  const ExeclpCase cases[] = {
      {"one argument, tail 125", "t", {std::string(124, 'a')}, true, nullptr, "cur/t.com [" + std::string(124, 'a') + "]", 0},
      {"one argument, tail 126", "t", {std::string(125, 'a')}, true, nullptr, "", 7},
      {"two arguments, tail 125", "t", {x60, std::string(63, 'y')}, true, nullptr,
       "cur/t.com [" + x60 + "] [" + std::string(63, 'y') + "]", 0},
      {"two arguments, tail 126", "t", {x60, std::string(64, 'y')}, true, nullptr, "", 7},
      // Through COMSPEC the tail is " /c c.bat" and the arguments.
      {"batch, tail 125", "c", {std::string(115, 'b')}, true, nullptr,
       "comspec [/c] [c.bat] [" + std::string(115, 'b') + "]", 0},
      {"batch, tail 126", "c", {std::string(116, 'b')}, true, nullptr, "", 7},
  };
  for (const ExeclpCase& c : cases) run(c);
}

}  // namespace
