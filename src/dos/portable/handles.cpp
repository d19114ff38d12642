#include "dos/dos.h"
#include "dos/portable/errors.h"
#include "dos/portable/handles.h"
#include "dos/raw.h"

namespace dos {

namespace {

// Handles inherited from the parent (console, AUX, PRN) start in text mode.
// A byte per handle: shorter code than the bits of one word.
bool binary_handles[kHandleCount];

bool valid(int handle) { return static_cast<unsigned>(handle) < kHandleCount; }

}  // namespace

bool is_text_mode(int handle) { return valid(handle) && !binary_handles[handle]; }

void set_text_mode(int handle, bool text) {
  if (valid(handle)) binary_handles[handle] = !text;
}

// int open(const char *path, int flags, int permission);
int open(const char* path, int flags, int permission) {
  int access = flags & (O_WRONLY | O_RDWR);
  int attributes = (permission & S_IWRITE) ? 0 : 1;  // 1: read-only
  int handle;
  if ((flags & O_CREAT) && (flags & O_TRUNC)) {
    handle = raw::create(path, attributes);
  } else {
    handle = raw::open(path, access);
    if (handle == -raw::kFileNotFound && (flags & O_CREAT)) handle = raw::create(path, attributes);
    if (handle >= 0 && (flags & O_TRUNC)) raw::write(handle, "", 0);
  }
  if (handle < 0) return fail(handle);
  set_text_mode(handle, !(flags & O_BINARY));
  return handle;
}

// int read(int handle, void *buffer, unsigned count);
int read(int handle, void* buffer, unsigned count) {
  int result = raw::read(handle, buffer, count);
  return result < 0 ? fail(result) : result;
}

namespace {

// A write that stores none of a non-empty request means the disk is full.
int write_raw(int handle, const void* buffer, unsigned count) {
  int result = raw::write(handle, buffer, count);
  if (result < 0) return fail(result);
  if (result == 0 && count != 0) return fail_with(ENOSPC);
  return result;
}

// Each LF goes out as CR LF, 127 bytes or so at a time. The count returned
// is of the caller's bytes that were stored whole, so a disk that fills
// midway yields a short count.
char chunk[128];

int write_text(int handle, const char* text, unsigned count) {
  const char* next = text;
  const char* end = text + count;
  while (next != end) {
    char* out = chunk;
    const char* taken = next;
    while (taken != end && out < chunk + sizeof chunk - 1) {
      if (*taken == '\n') *out++ = '\r';
      *out++ = *taken++;
    }
    unsigned used = static_cast<unsigned>(out - chunk);
    int stored = raw::write(handle, chunk, used);
    if (stored <= 0) {
      if (next != text) break;
      return stored < 0 ? fail(stored) : fail_with(ENOSPC);
    }
    if (static_cast<unsigned>(stored) < used) {
      // Count the caller's bytes whose whole expansion reached the file.
      for (int left = stored; (left -= *next == '\n' ? 2 : 1) >= 0;) ++next;
      break;
    }
    next = taken;
  }
  return static_cast<int>(next - text);
}

}  // namespace

// int write(int handle, const void *buffer, unsigned count);
int write(int handle, const void* buffer, unsigned count) {
  if (is_text_mode(handle)) return write_text(handle, static_cast<const char*>(buffer), count);
  return write_raw(handle, buffer, count);
}

// int close(int handle);
int close(int handle) {
  int result = raw::close(handle);
  if (result < 0) return fail(result);
  set_text_mode(handle, true);
  return 0;
}

// int dup2(int handle, int target);
int dup2(int handle, int target) {
  int result = raw::dup2(handle, target);
  if (result < 0) return fail(result);
  set_text_mode(target, is_text_mode(handle));
  return 0;
}

// long filelength(int handle);  the read position is kept.
long filelength(int handle) {
  long position = raw::seek(handle, 0, 1);
  if (position < 0) return fail(position);
  long length = raw::seek(handle, 0, 2);
  raw::seek(handle, position, 0);
  if (length < 0) return fail(length);
  return length;
}

}  // namespace dos
