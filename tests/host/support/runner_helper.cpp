#include "support/runner_helper.h"

#include "trq_image.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "run/version.h"

namespace runner_test {

std::string DosPath(const std::string& host_path) {
  std::string dos = "C:";
  for (char c : host_path) dos += c == '/' ? '\\' : c;
  return dos;
}

std::string HostPath(const std::string& dos_path) {
  std::string host;
  std::size_t start = dos_path.size() > 1 && dos_path[1] == ':' ? 2 : 0;
  for (std::size_t i = start; i < dos_path.size(); ++i) host += dos_path[i] == '\\' ? '/' : dos_path[i];
  return host;
}


std::optional<std::string> ReadFileIfAny(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

Request RequestIn(const std::string& folder) {
  std::string base = folder.back() == '/' ? folder : folder + "/";
  Request request;
  request.dir = DosPath(base + "target");
  request.processor = DosPath(base + "rec.com");
  request.batch = DosPath(base + "TARN.BAT");
  request.output = DosPath(base + "TARN.OUT");
  return request;
}

std::vector<std::string> MakeOptions(const Request& request) {
  std::vector<std::string> options{"--escapes", "--command", trq::EncodeEscapes(request.command), "--dir", trq::EncodeEscapes(request.dir),
                                   "--processor", trq::EncodeEscapes(request.processor), "--batch",
                                   trq::EncodeEscapes(request.batch), "--output", trq::EncodeEscapes(request.output),
                                   "--show-data", request.show_data};
  options.insert(options.end(), request.more.begin(), request.more.end());
  return options;
}

Listed ListedTexts(const Request& request, const std::string& trq_file) {
  Listed listed;
  listed.dir = request.dir;
  listed.processor = request.processor;
  listed.command = request.command;
  listed.trq_file = trq_file;
  listed.output = request.output;
  listed.batch = request.batch;
  return listed;
}

const char kPause[] = "\nPress ENTER to continue\n";

std::string Listing(const Listed& listed) {
  return "TRQ File Data:\n\n"
         "     Data Format            : " + listed.format + "\n"
         "     System Type            : " + listed.type + "\n"
         "     System UI              : " + listed.ui + "\n"
         "     Operating Mode         : " + listed.mode + "\n"
         "     Target Directory       : " + listed.dir + "\n"
         "     Command Processor      : " + listed.processor + "\n"
         "     Command String         : " + listed.command + "\n"
         "     TRQ File               : " + listed.trq_file + "\n"
         "     Output File            : " + listed.output + "\n"
         "     Batch File             : " + listed.batch + "\n";
}

std::string Banner(const Request& request) {
  char version[16];
  std::snprintf(version, sizeof version, "%d.%02d.%03d", kVersionMajor, kVersionMinor, kVersionBuild);
  return "TARN DOS Command Manager " + std::string(version) + " for Windows 3.1x\n\n"
         "This window is running a DOS command for the TARN editor\n"
         "Output will be captured on completion\n\n" +
         EchoLines(request);
}

std::string EchoLines(const Request& request) {
  return "> cd " + request.dir + "\n> " + request.command + "\n\n";
}

void WriteRecorder(const std::string& path, const std::string& record_path, int status) {
  WriteFile(path,
            "#!/bin/sh\n"
            "{\n"
            "  printf 'program=%s\\n' \"$0\"\n"
            "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
            "  printf 'cwd=%s\\n' \"$(pwd -P)\"\n"
            "  if [ \"$(readlink -f /dev/stdin)\" = /dev/null ]; then echo stdin=NUL; else echo stdin=other; fi\n"
            "} > '" + record_path + "'\n"
            "echo to-out\n"
            "echo to-err >&2\n"
            "exit " + std::to_string(status) + "\n");
  chmod(path.c_str(), 0755);
}

std::string Recorded(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd) {
  std::string record = "program=" + program + "\n";
  for (const std::string& arg : args) record += "arg=" + arg + "\n";
  return record + "cwd=" + cwd + "\nstdin=NUL\n";
}

namespace {

// Reads both pipes to their ends, whichever has data first.
void ReadPipes(int out, int err, std::string& out_text, std::string& err_text) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* texts[2] = {&out_text, &err_text};
  int open_count = 2;
  while (open_count) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buffer[4096];
      ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        texts[i]->append(buffer, static_cast<size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

HelperResult RunHelper(const HelperRun& run) {
  std::string scratch = ::testing::TempDir() + "runner_XXXXXX";
  if (!mkdtemp(scratch.data())) {
    ADD_FAILURE() << "cannot make a temporary directory";
    return {};
  }
  std::string in_path = run.input_is_null ? "/dev/null" : scratch + "/stdin";
  if (!run.input_is_null) WriteFile(in_path, run.input);
  std::string out_path = scratch + "/stdout", err_path = scratch + "/stderr";

  // Every descriptor here is close-on-exec; the child's 0, 1 and 2 are dups.
  bool pipes = run.file_size_limit >= 0;
  int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipes) {
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  } else {
    out[1] = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    err[1] = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }

  std::vector<char*> argv{const_cast<char*>(TARNDOS_HOST_PATH)};
  for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  HelperResult result;
  pid_t child = fork();
  if (child == 0) {
    if (in < 0 || out[1] < 0 || err[1] < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) {
      _exit(127);
    }
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(127);
    if (pipes) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(run.file_size_limit), static_cast<rlim_t>(run.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execv(TARNDOS_HOST_PATH, argv.data());
    _exit(127);
  }
  if (out[1] >= 0) close(out[1]);
  if (err[1] >= 0) close(err[1]);
  if (pipes && child > 0) ReadPipes(out[0], err[0], result.out, result.err);

  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "cannot run the helper";
  } else if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  if (pipes) {
    close(out[0]);
    close(err[0]);
  } else {
    result.out = ReadFileIfAny(out_path).value_or("");
    result.err = ReadFileIfAny(err_path).value_or("");
  }
  if (in >= 0) {
    result.consumed = static_cast<long>(lseek(in, 0, SEEK_CUR));
    close(in);
  }
  std::filesystem::remove_all(scratch);
  return result;
}

Fifo::Fifo(const std::string& path) : path_(path) {
  if (mkfifo(path.c_str(), 0644) != 0) ADD_FAILURE() << "cannot make the named pipe " << path;
  // Open for reading without waiting for a writer; close-on-exec keeps the
  // helper from holding a read end of its own.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) ADD_FAILURE() << "cannot open the named pipe " << path;
}

Fifo::~Fifo() {
  if (fd_ >= 0) close(fd_);
  unlink(path_.c_str());
}

std::string Fifo::ReadAll() {
  std::string text;
  char buffer[4096];
  for (ssize_t count; fd_ >= 0 && (count = read(fd_, buffer, sizeof buffer)) != 0;) {
    if (count < 0) {
      if (errno == EINTR) continue;
      break;  // EAGAIN: a writer is still open, and all it wrote is here
    }
    text.append(buffer, static_cast<size_t>(count));
  }
  return text;
}

}  // namespace runner_test
