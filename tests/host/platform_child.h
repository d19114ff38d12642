// Runs a piece of a platform test in a forked child process, for calls that
// replace the process (execlp), end it (exit), keep static state (getchar,
// the standard output buffer) or rearrange handles 0, 1 and 2.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform_test {

struct ChildOutcome {
  std::string report;  // what the body returned; empty when it never returned
  int status;          // the exit status, or 128 + the signal that ended it
};

// The body returns its report as a string; the child then ends with status 0.
// A body that execs another program or exits never reports.
template <typename Body>
ChildOutcome in_child(Body body) {
  int report_pipe[2];
  if (pipe2(report_pipe, O_CLOEXEC) != 0) return {"pipe failed", -1};
  pid_t pid = fork();
  if (pid == 0) {
    close(report_pipe[0]);
    std::string report = body();
    for (size_t done = 0; done < report.size();) {
      ssize_t written = write(report_pipe[1], report.data() + done, report.size() - done);
      if (written <= 0) _exit(126);
      done += static_cast<size_t>(written);
    }
    _exit(0);
  }
  close(report_pipe[1]);
  ChildOutcome outcome{"", -1};
  char buffer[4096];
  for (ssize_t count; (count = read(report_pipe[0], buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    outcome.report.append(buffer, static_cast<size_t>(count));
  }
  close(report_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// A pipe whose read end does not wait: reading shows what was written so far.
// Returns false when there is none; ends[0] reads, ends[1] writes.
inline bool open_pipe_without_waiting(int ends[2]) { return pipe2(ends, O_NONBLOCK) == 0; }

// A pseudo-terminal in raw mode: the device end is a character device whose
// output the terminal end reads unchanged. Returns false when there is none.
inline bool open_terminal(int* terminal, int* device) {
  *terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (*terminal < 0 || grantpt(*terminal) != 0 || unlockpt(*terminal) != 0) return false;
  *device = open(ptsname(*terminal), O_RDWR | O_NOCTTY);
  if (*device < 0) return false;
  termios mode;
  tcgetattr(*device, &mode);
  cfmakeraw(&mode);
  return tcsetattr(*device, TCSANOW, &mode) == 0;
}

}  // namespace platform_test
