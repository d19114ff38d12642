// Files and handles through the platform layer on the host: open flags, the
// null device, text-mode writes and their counts, dup2, filelength, chdir
// and the drive calls.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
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

// Reads the whole file in binary mode so that the CR LF pairs a text-mode write stored are seen
// byte for byte.
std::string contents_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// code under test opens it.
void put_file(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// The DOS form of a host path: drive C: and backslashes.
std::string dos_path(const fs::path& host) {
  // For example, "/tmp/d/sub" becomes "C:\tmp\d\sub".
  std::string text = "C:" + host.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// Each test gets a fresh, empty temporary folder, removed again afterwards.
class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/platform_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Owner permissions are added back on the folder before removing it, so remove_all can enter
    // it and delete its entries.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

struct OpenCase {
  const char* what;
  // Null means the case starts with no file at all.
  const char* existing;  // what the file holds beforehand; null: no file
  int flags;
  int result;        // 0: a handle, -1: failure
  int error;         // errno after a failure
  const char* left;  // what the file holds afterwards; null: no file
};

// The flag set most cases open with.
constexpr int kCreateTruncate = dos::O_WRONLY | dos::O_CREAT | dos::O_TRUNC;

const OpenCase kOpenCases[] = {
    {"create-truncate empties a file", "old text", kCreateTruncate, 0, 0, ""},
    {"create-truncate makes a missing file", nullptr, kCreateTruncate, 0, 0, ""},
    {"create keeps what a file holds", "old text", dos::O_WRONLY | dos::O_CREAT, 0, 0, "old text"},
    {"create makes a missing file", nullptr, dos::O_WRONLY | dos::O_CREAT, 0, 0, ""},
    {"truncate empties an existing file", "old text", dos::O_WRONLY | dos::O_TRUNC, 0, 0, ""},
    {"truncate does not make a file", nullptr, dos::O_WRONLY | dos::O_TRUNC, -1, dos::ENOENT, nullptr},
    {"read of an existing file", "old text", dos::O_RDONLY, 0, 0, "old text"},
    {"read of a missing file", nullptr, dos::O_RDONLY, -1, dos::ENOENT, nullptr},
    {"write of a missing file", nullptr, dos::O_WRONLY | dos::O_BINARY, -1, dos::ENOENT, nullptr},
};

// Each case removes the file, writes its starting text if it has one, and resets errno to 0. A
// failure is then checked against the case's errno, and the file afterwards must hold the given
// text or, when that is null, must not exist.
TEST_F(PlatformFiles, OpenFlagsOnATable) {
  for (const OpenCase& c : kOpenCases) {
    fs::path file = dir_ / "file.txt";
    fs::remove(file);
    if (c.existing) put_file(file, c.existing);
    dos::errno = 0;
    int handle = dos::open(file.c_str(), c.flags, dos::S_IWRITE);
    if (c.result == 0) {
      EXPECT_GE(handle, 0) << c.what << ": errno " << dos::errno;
      EXPECT_EQ(dos::close(handle), 0) << c.what;
    } else {
      EXPECT_EQ(handle, -1) << c.what;
      EXPECT_EQ(dos::errno, c.error) << c.what;
    }
    if (c.left) {
      EXPECT_EQ(contents_of(file), c.left) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(file)) << c.what;
    }
  }
}

// A missing parent folder and a drive other than C: both fail with ENOENT. Opening a folder fails
// with EACCES, whether or not O_CREAT and O_TRUNC are given.
TEST_F(PlatformFiles, PathsThatCannotBeOpened) {
  fs::create_directory(dir_ / "folder");
  struct {
    std::string path;
    int flags;
    int error;
  } const cases[] = {
      {path("no-folder/file.txt"), kCreateTruncate, dos::ENOENT},
      {"D:\\FILE.TXT", kCreateTruncate, dos::ENOENT},
      {"D:\\FILE.TXT", dos::O_RDONLY, dos::ENOENT},
      {path("folder"), dos::O_WRONLY, dos::EACCES},
      {path("folder"), kCreateTruncate, dos::EACCES},
  };
  for (const auto& c : cases) {
    dos::errno = 0;
    EXPECT_EQ(dos::open(c.path.c_str(), c.flags, dos::S_IWRITE), -1) << c.path;
    EXPECT_EQ(dos::errno, c.error) << c.path;
  }
}

// A drive letter and backslashes are mapped onto the host path, so the write lands in
// dir_/sub/f.txt.
TEST_F(PlatformFiles, DosPathsWithDriveAndBackslashes) {
  fs::create_directory(dir_ / "sub");
  std::string name = dos_path(dir_ / "sub" / "f.txt");
  int handle = dos::open(name.c_str(), kCreateTruncate, dos::S_IWRITE);
  ASSERT_GE(handle, 0) << name;
  EXPECT_EQ(dos::write(handle, "x", 1), 1);
  dos::close(handle);
  EXPECT_EQ(contents_of(dir_ / "sub" / "f.txt"), "x");
}

// "NUL" in any case, with or without "C:", accepts every byte written and reads as an immediate
// end of file (0 bytes).
TEST_F(PlatformFiles, NulIsTheNullDevice) {
  for (const char* name : {"NUL", "nul", "C:NUL"}) {
    int out = dos::open(name, kCreateTruncate, dos::S_IWRITE);
    ASSERT_GE(out, 0) << name;
    EXPECT_EQ(dos::write(out, "gone\n", 5), 5) << name;
    EXPECT_EQ(dos::close(out), 0) << name;
    int in = dos::open(name, dos::O_RDONLY);
    ASSERT_GE(in, 0) << name;
    char buffer[8];
    EXPECT_EQ(dos::read(in, buffer, sizeof buffer), 0) << name;
    dos::close(in);
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

// After first is closed, the next open reuses its number: if first is 5 and second 6, third is 5
// again.
TEST_F(PlatformFiles, OpenGivesTheLowestFreeHandle) {
  int first = dos::open(path("a").c_str(), kCreateTruncate, dos::S_IWRITE);
  int second = dos::open(path("b").c_str(), kCreateTruncate, dos::S_IWRITE);
  ASSERT_GE(first, 0);
  EXPECT_EQ(second, first + 1);
  dos::close(first);
  int third = dos::open(path("a").c_str(), dos::O_RDONLY);
  EXPECT_EQ(third, first);
  dos::close(second);
  dos::close(third);
}

// A mode of 0 marks the new file read-only on disk, yet the handle that created it still writes.
TEST_F(PlatformFiles, WithoutSIWriteTheNewFileIsReadOnly) {
  int plain = dos::open(path("plain").c_str(), kCreateTruncate, dos::S_IWRITE);
  int read_only = dos::open(path("read-only").c_str(), kCreateTruncate, 0);
  ASSERT_GE(plain, 0);
  ASSERT_GE(read_only, 0);
  EXPECT_EQ(dos::write(read_only, "new", 3), 3);  // the handle itself may still write
  dos::close(plain);
  dos::close(read_only);
  // True when the owner's write permission bit is set on the file.
  auto writable = [](const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none;
  };
  EXPECT_TRUE(writable(path("plain")));
  EXPECT_FALSE(writable(path("read-only")));
  EXPECT_EQ(contents_of(path("read-only")), "new");
}

struct WriteCase {
  const char* what;
  // Ored into kCreateTruncate when the file is opened.
  int mode;  // 0 text, or O_BINARY
  std::string text;
  std::string stored;
};

// In text mode every LF is stored as CR LF, even one that already follows a CR ("x\r\n" stores
// "x\r\r\n"). 300 LFs store 600 bytes.
const WriteCase kWriteCases[] = {
    {"LF becomes CR LF", 0, "a\nb", "a\r\nb"},
    {"only LFs", 0, "\n\n", "\r\n\r\n"},
    {"a CR before an LF is kept", 0, "x\r\n", "x\r\r\n"},
    {"no LF", 0, "plain text", "plain text"},
    {"nothing", 0, "", ""},
    {"many LFs", 0, std::string(300, '\n'), [] {
       std::string s;
       for (int i = 0; i < 300; ++i) s += "\r\n";
       return s;
     }()},
    {"binary is stored as given", dos::O_BINARY, "a\nb\r\n", "a\nb\r\n"},
};

// The return value is the caller's count, not the stored one ("a\nb" returns 3 although 4 bytes
// are stored), and errno set to 99 beforehand must stay 99.
TEST_F(PlatformFiles, WritesStoreTextModeLineEndsAndReturnTheCallersCount) {
  for (const WriteCase& c : kWriteCases) {
    int handle = dos::open(path("w.txt").c_str(), kCreateTruncate | c.mode, dos::S_IWRITE);
    ASSERT_GE(handle, 0) << c.what;
    dos::errno = 99;
    EXPECT_EQ(dos::write(handle, c.text.data(), c.text.size()), static_cast<int>(c.text.size())) << c.what;
    EXPECT_EQ(dos::errno, 99) << c.what;
    dos::close(handle);
    EXPECT_EQ(contents_of(path("w.txt")), c.stored) << c.what;
  }
}

// Files may grow only to the limit while it is in force, as on a disk that
// fills; the POSIX port treats the host's "file too large" as a full disk.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered and the hard limit is kept, so the saved value can be put back
  // in the destructor.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // With SIGXFSZ ignored, a write past the limit fails instead of ending the process.
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, saved_handler_);
  }

 private:
  rlimit saved_;
  sighandler_t saved_handler_;
};

struct ShortWriteCase {
  const char* what;
  int mode;  // 0 text, or O_BINARY
  std::string text;
  // How many bytes the file may hold while the limit is in force.
  rlim_t room;
  int result;
  int error;  // errno afterwards; 99 when it is left as it was
  std::string stored;
};

// The count covers only caller bytes whose stored form fit. With "abcd\nefgh\n" and room 5,
// "abcd\r" is stored but the LF is not, so 4 is returned. With room 11, "abcd\r\nefgh\r" is stored
// and 9 is returned. No room at all gives -1 and ENOSPC, while an empty write still returns 0.
const ShortWriteCase kShortWriteCases[] = {
    {"room ends after a CR LF's CR", 0, "abcd\nefgh\n", 5, 4, 99, "abcd\r"},
    {"room ends after a CR LF", 0, "abcd\nefgh\n", 6, 5, 99, "abcd\r\n"},
    {"room ends before the last CR LF", 0, "abcd\nefgh\n", 11, 9, 99, "abcd\r\nefgh\r"},
    {"room for exactly all", 0, "abcd\nefgh\n", 12, 10, 99, "abcd\r\nefgh\r\n"},
    {"room ends in a later piece", 0, std::string(200, 'x'), 150, 150, 99, std::string(150, 'x')},
    {"no room at all", 0, "abcd\n", 0, -1, dos::ENOSPC, ""},
    {"no room for nothing", 0, "", 0, 0, 99, ""},
    {"binary, room for part", dos::O_BINARY, "a\nbcd", 3, 3, 99, "a\nb"},
    {"binary, no room at all", dos::O_BINARY, "abc", 0, -1, dos::ENOSPC, ""},
};

// The limit is in force only inside the inner block, so the close and the checks of each case run
// without it. errno is copied inside the block, straight after the write.
TEST_F(PlatformFiles, AWriteThatStopsShortOnAFullDisk) {
  for (const ShortWriteCase& c : kShortWriteCases) {
    int handle = dos::open(path("short.txt").c_str(), kCreateTruncate | c.mode, dos::S_IWRITE);
    ASSERT_GE(handle, 0) << c.what;
    int result;
    int error;
    {
      FileSizeLimit limit(c.room);
      dos::errno = 99;
      result = dos::write(handle, c.text.data(), c.text.size());
      error = dos::errno;
    }
    dos::close(handle);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(contents_of(path("short.txt")), c.stored) << c.what;
  }
}

// The handle is closed first, so every call gets a number that is no longer open and must return
// -1 with EBADF.
TEST_F(PlatformFiles, BadHandlesFailWithErrno9) {
  int handle = dos::open(path("closed").c_str(), kCreateTruncate, dos::S_IWRITE);
  ASSERT_GE(handle, 0);
  dos::close(handle);
  struct {
    const char* call;
    // Captureless lambdas convert to this pointer type, and long holds every call's result,
    // including filelength's.
    long (*run)(int handle);
  } const calls[] = {
      {"read", [](int h) -> long { char b[4]; return dos::read(h, b, sizeof b); }},
      {"text write", [](int h) -> long { return dos::write(h, "ab\n", 3); }},
      {"close", [](int h) -> long { return dos::close(h); }},
      {"dup2", [](int h) -> long { return dos::dup2(h, h + 1); }},
      {"filelength", [](int h) -> long { return dos::filelength(h); }},
  };
  for (const auto& c : calls) {
    dos::errno = 0;
    EXPECT_EQ(c.run(handle), -1) << c.call;
    EXPECT_EQ(dos::errno, dos::EBADF) << c.call;
  }
}

// Handle 2 made a copy of handle 1, as the command runner does: both write
// at one position, in handle 1's mode.
TEST_F(PlatformFiles, Dup2SharesFilePositionAndMode) {
  // Runs in a child because handles 1 and 2 of the process are replaced. The expected "0 0 4 4 4"
  // means both dup2 calls return 0 and each write returns the caller's 4. The three lines then
  // appear in order, each ending in CR LF in text mode, which shows the shared position and mode.
  for (int mode : {0, dos::O_BINARY}) {
    std::string file = path(mode ? "binary.txt" : "text.txt");
    auto outcome = in_child([&] {
      int handle = dos::open(file.c_str(), kCreateTruncate | mode, dos::S_IWRITE);
      std::string report = std::to_string(dos::dup2(handle, 1));
      dos::close(handle);
      report += " " + std::to_string(dos::dup2(1, 2));
      report += " " + std::to_string(dos::write(1, "out\n", 4));
      report += " " + std::to_string(dos::write(2, "err\n", 4));
      report += " " + std::to_string(dos::write(1, "end\n", 4));
      return report;
    });
    EXPECT_EQ(outcome.report, "0 0 4 4 4") << file;
    EXPECT_EQ(contents_of(file), mode ? "out\nerr\nend\n" : "out\r\nerr\r\nend\r\n");
  }
}

// At 70000 bytes the size is larger than 65535, so it does not fit in 16 bits. After 3 bytes are
// read, filelength must not move the position: the next read gives bytes 3 to 6, "defg".
TEST_F(PlatformFiles, FilelengthIsThe32BitSizeAndKeepsThePosition) {
  std::string data;
  for (int i = 0; i < 70000; ++i) data += static_cast<char>('a' + i % 26);
  put_file(path("big"), data);
  put_file(path("empty"), "");

  int handle = dos::open(path("big").c_str(), dos::O_RDONLY | dos::O_BINARY);
  ASSERT_GE(handle, 0);
  char buffer[8] = {};
  ASSERT_EQ(dos::read(handle, buffer, 3), 3);
  EXPECT_EQ(dos::filelength(handle), 70000L);
  ASSERT_EQ(dos::read(handle, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "defg");
  dos::close(handle);

  handle = dos::open(path("empty").c_str(), dos::O_RDONLY);
  EXPECT_EQ(dos::filelength(handle), 0L);
  dos::close(handle);
}

// Each case must leave the current folder at its expected place, or unchanged when it fails. The
// cases end in dir_/sub, so the relative open at the end must create its file there. The saved
// folder is restored last.
TEST_F(PlatformFiles, ChdirTakesHostAndDosPaths) {
  fs::path saved = fs::current_path();
  fs::create_directory(dir_ / "sub");
  struct {
    std::string path;
    int result;
    int error;
    fs::path current;  // empty: unchanged
  } const cases[] = {
      {dir_.string(), 0, 0, dir_},
      {"sub", 0, 0, dir_ / "sub"},
      {"..", 0, 0, dir_},
      {dos_path(dir_ / "sub"), 0, 0, dir_ / "sub"},
      {"missing", -1, dos::ENOENT, {}},
      {"D:\\", -1, dos::ENOENT, {}},
  };
  for (const auto& c : cases) {
    fs::path before = fs::current_path();
    dos::errno = 0;
    EXPECT_EQ(dos::chdir(c.path.c_str()), c.result) << c.path;
    EXPECT_EQ(dos::errno, c.error) << c.path;
    EXPECT_EQ(fs::current_path(), c.current.empty() ? before : c.current) << c.path;
  }
  int handle = dos::open("here.txt", kCreateTruncate, dos::S_IWRITE);
  dos::close(handle);
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "here.txt"));
  fs::current_path(saved);
}

// The host has one drive, C:.
TEST(PlatformDrives, OnlyDriveCCanBeSelected) {
  // Drive numbers count A: as 1, so C: is 3.
  EXPECT_EQ(dos::current_drive(), 3);
  struct {
    int drive;
    int result;
  } const cases[] = {{3, 0}, {1, -1}, {4, -1}, {26, -1}, {0, -1}, {33, -1}};
  // Every drive number other than 3, including 0 and values past 26, returns -1 without touching
  // errno and leaves C: selected.
  for (const auto& c : cases) {
    dos::errno = 99;
    EXPECT_EQ(dos::select_drive(c.drive), c.result) << "drive " << c.drive;
    EXPECT_EQ(dos::errno, 99) << "drive " << c.drive;
    EXPECT_EQ(dos::current_drive(), 3) << "drive " << c.drive;
  }
}

}  // namespace
