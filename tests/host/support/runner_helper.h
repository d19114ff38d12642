// Helpers for the tests that run whole requests through the host helper:
// DOS forms of host paths, texts for `trq make`, the helper's console texts,
// a command processor that records how it was started, and a runner that
// sets the helper's starting directory, standard input and file size limit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace runner_test {

// The DOS form of an absolute host path: /tmp/a/b is C:\tmp\a\b.
std::string DosPath(const std::string& host_path);
// The host path a DOS path names: the drive dropped, backslashes as slashes.
std::string HostPath(const std::string& dos_path);

// The file's bytes, or nothing when there is no such file.
std::optional<std::string> ReadFileIfAny(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// The text fields of a request, as the helper receives them.
struct Request {
  std::string command = "ECHO hello";
  std::string dir;
  std::string processor;
  std::string batch;
  std::string output;
  std::string show_data = "0";
  std::vector<std::string> more;  // further `trq make` options
};
// The `trq make` options for request, --escapes among them.
std::vector<std::string> MakeOptions(const Request& request);
// A request whose files all lie in folder: the target folder "target", the
// recording processor "rec.com", and TARN.BAT and TARN.OUT.
Request RequestIn(const std::string& folder);

// The values of the "TRQ File Data:" listing, as the helper prints them.
struct Listed {
  std::string format = "1", type = "0", ui = "0", mode = "0";
  std::string dir, processor, command, trq_file, output, batch;
};
Listed ListedTexts(const Request& request, const std::string& trq_file);

// The helper's texts with LF line ends (ConsoleText gives the bytes).
extern const char kPause[];
std::string Listing(const Listed& listed);
std::string Banner(const Request& request);     // the five lines RunCommand prints
std::string EchoLines(const Request& request);  // "> cd ...", "> ..." in the output file

// An executable #!/bin/sh script that writes to record_path
//   program=$0, arg=... for each argument, cwd=<physical cwd>,
//   stdin=NUL or stdin=other,
// then writes "to-out\n" to its standard output and "to-err\n" to its
// standard error, and exits with status.
void WriteRecorder(const std::string& path, const std::string& record_path, int status);
std::string Recorded(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd);

struct HelperRun {
  std::vector<std::string> args;
  std::string input = "x\n";  // standard input, from a file holding these bytes
  bool input_is_null = false;  // standard input is /dev/null instead
  std::string cwd;             // the helper's starting directory; empty: ours
  // RLIMIT_FSIZE for the helper, SIGXFSZ ignored; standard output and error
  // then come back through pipes, which the limit does not touch.
  long long file_size_limit = -1;
};

struct HelperResult {
  int status = -1;  // exit status, or -1 when the helper did not exit
  std::string out;
  std::string err;
  long consumed = 0;  // bytes of the standard input file that were read
};

HelperResult RunHelper(const HelperRun& run);

// A named pipe opened for reading before the helper runs, for an output file
// outside the file size limit. Read once the helper has ended.
class Fifo {
 public:
  explicit Fifo(const std::string& path);
  ~Fifo();
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;
  std::string ReadAll();

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace runner_test
