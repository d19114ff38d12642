// Helpers for the TRQ tests: a temporary directory per test, TRQ files made
// with the trq tool, and programs run as the editor runs the helper.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace trq_test {

struct ProgramResult {
  int status = -1;  // exit status, or -1 when the program did not exit
  std::string out;
  std::string err;
};

// Runs program with args, standard input read from a file holding input,
// and standard output and error captured.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = "\n");

std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// What the process writes to descriptor 1 while body runs.
std::string CaptureStandardOutput(const std::function<void()>& body);

// Text as it reaches a file through the helper's standard output, a DOS
// text-mode handle: each LF goes out as CR LF.
std::string ConsoleText(const std::string& text);

// A fresh directory for each test, removed afterwards.
class TrqTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes name with `trq make options...`; the test fails if the tool does.
  std::string MakeTrq(const std::string& name, const std::vector<std::string>& options);

  std::string dir_;
};

}  // namespace trq_test
