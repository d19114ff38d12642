#include "support/trq_files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace trq_test {

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string NewTempDir() {
  std::string pattern = ::testing::TempDir() + "trq_XXXXXX";
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a temporary directory";
  return pattern;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input) {
  std::string dir = NewTempDir();
  std::string in_path = dir + "/stdin", out_path = dir + "/stdout", err_path = dir + "/stderr";
  std::ofstream(in_path, std::ios::binary) << input;

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  ProgramResult result;
  pid_t child = fork();
  if (child == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "cannot run " << program;
  } else if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  result.out = ReadText(out_path);
  result.err = ReadText(err_path);
  std::filesystem::remove_all(dir);
  return result;
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string CaptureStandardOutput(const std::function<void()>& body) {
  std::fflush(stdout);
  std::string dir = NewTempDir();
  std::string path = dir + "/captured";
  int saved = dup(1);
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(file, 1);
  close(file);
  body();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string text = ReadText(path);
  std::filesystem::remove_all(dir);
  return text;
}

std::string ConsoleText(const std::string& text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

void TrqTest::SetUp() { dir_ = NewTempDir(); }

void TrqTest::TearDown() { std::filesystem::remove_all(dir_); }

std::string TrqTest::MakeTrq(const std::string& name, const std::vector<std::string>& options) {
  std::vector<std::string> args{"make"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(Path(name));
  ProgramResult made = RunProgram(TRQ_TOOL_PATH, args);
  EXPECT_EQ(made.status, 0) << "trq make failed: " << made.err;
  return Path(name);
}

}  // namespace trq_test
