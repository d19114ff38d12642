// The raw primitives over POSIX, for the host build. The host has one DOS
// drive, C:, rooted at /; backslashes in DOS paths become slashes, and NUL
// is /dev/null. Host errors come back as the DOS codes they stand for.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/raw.h"

namespace dos::raw {

namespace {

constexpr int kDriveC = 2;  // 0 = A

int dos_error() {
  switch (errno) {
    case ENOENT: return -kFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: return -kPathNotFound;
    case EMFILE: case ENFILE: return -kTooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return -kAccessDenied;
    case EBADF: return -kInvalidHandle;
    case ENOMEM: return -kNotEnoughMemory;
    case ENOEXEC: return -kInvalidFormat;
    case EIO: return -kWriteFault;
    default: return -kGeneralFailure;
  }
}

// The host form of a DOS path, or false when it names a drive other than C:.
bool host_path(const char* path, char* host, size_t size) {
  if (path[0] && path[1] == ':') {
    if (path[0] != 'c' && path[0] != 'C') return false;
    path += 2;
  }
  if (strcasecmp(path, "NUL") == 0) path = "/dev/null";
  size_t i = 0;
  for (; path[i] && i + 1 < size; ++i) host[i] = path[i] == '\\' ? '/' : path[i];
  host[i] = '\0';
  return true;
}

struct HostPath {
  char text[4096];
  bool valid;
  explicit HostPath(const char* path) : valid(host_path(path, text, sizeof text)) {}
};

}  // namespace

int open(const char* path, int access) {
  HostPath host(path);
  if (!host.valid) return -kPathNotFound;
  static const int kModes[] = {O_RDONLY, O_WRONLY, O_RDWR};
  int handle = ::open(host.text, kModes[access & 3]);
  return handle < 0 ? dos_error() : handle;
}

int create(const char* path, int attributes) {
  HostPath host(path);
  if (!host.valid) return -kPathNotFound;
  int handle = ::open(host.text, O_RDWR | O_CREAT | O_TRUNC, attributes & 1 ? 0444 : 0666);
  return handle < 0 ? dos_error() : handle;
}

int read(int handle, void* buffer, unsigned count) {
  ssize_t result = ::read(handle, buffer, count);
  return result < 0 ? dos_error() : static_cast<int>(result);
}

// A full disk stores nothing, as DOS reports it, instead of failing. A write
// of no bytes ends a file at the current position, as AH=40h does.
int write(int handle, const void* buffer, unsigned count) {
  if (count == 0) {
    struct stat status;
    if (::fstat(handle, &status) < 0) return dos_error();
    off_t position = S_ISREG(status.st_mode) ? ::lseek(handle, 0, SEEK_CUR) : -1;
    if (position >= 0 && ::ftruncate(handle, position) < 0) return dos_error();
    return 0;
  }
  ssize_t result = ::write(handle, buffer, count);
  if (result < 0 && (errno == ENOSPC || errno == EFBIG)) return 0;
  return result < 0 ? dos_error() : static_cast<int>(result);
}

int close(int handle) { return ::close(handle) < 0 ? dos_error() : 0; }

int dup2(int handle, int target) { return ::dup2(handle, target) < 0 ? dos_error() : 0; }

long seek(int handle, long offset, int whence) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t result = ::lseek(handle, offset, kWhence[whence]);
  return result < 0 ? dos_error() : static_cast<long>(result);
}

int is_character_device(int handle) {
  struct stat status;
  if (::fstat(handle, &status) < 0) return dos_error();
  return S_ISCHR(status.st_mode) ? 1 : 0;
}

int attributes(const char* path) {
  HostPath host(path);
  if (!host.valid) return -kPathNotFound;
  struct stat status;
  if (::stat(host.text, &status) < 0) return dos_error();
  return S_ISDIR(status.st_mode) ? kDirectoryAttribute : 0;
}

int chdir(const char* path) {
  HostPath host(path);
  if (!host.valid) return -kPathNotFound;
  return ::chdir(host.text) < 0 ? dos_error() : 0;
}

void select_drive(int) {}

int current_drive() { return kDriveC; }

int getenv(const char* name, char* value, unsigned size) {
  const char* text = ::getenv(name);
  if (!text || strlen(text) >= size) return -1;
  strcpy(value, text);
  return static_cast<int>(strlen(text));
}

// A host has no critical errors: its calls fail by themselves.
void fail_critical_errors() {}

int exec(const char* path, const unsigned char*, const char* const* argv) {
  HostPath host(path);
  if (!host.valid) return -kPathNotFound;
  ::execv(host.text, const_cast<char* const*>(argv));
  return dos_error();
}

void* allocate(unsigned size) { return ::malloc(size); }

void exit(int status) { ::_exit(status); }

}  // namespace dos::raw
