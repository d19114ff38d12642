// The program search that DOS C libraries do for execlp: the name as given,
// then with .COM, .EXE and .BAT, then along PATH for a bare name. A batch
// file runs through COMSPEC with /c.
//
// One execlp runs at a time, so its lists and buffers are fixed memory:
// the DOS build reaches that with shorter code than the stack, and the
// search's buffers no longer pile up on the stack.
#include <stdarg.h>

#include "dos/dos.h"
#include "dos/dos_layout.h"
#include "dos/portable/errors.h"
#include "dos/raw.h"

namespace dos {

namespace {

constexpr int kTooLong = -2;         // what try_candidate returns for such a path, errno ENOENT
constexpr unsigned kMaxTail = 125;
constexpr int kMaxArguments = 16;

// COMSPEC, "/c" and the batch file for a batch file, then argument 0 and
// the execlp arguments after it, then a null pointer. A program gets the
// list from argument 0, a batch file from COMSPEC.
const char* line[3 + kMaxArguments + 1];
const char* argument0;
const char** const arguments = line + 2;

char comspec[kPathSize];
char path_variable[1024];
char candidate[kPathSize + 4];  // a name, or a PATH folder and a name, and an extension
unsigned char tail[kMaxTail + 3];

// Five bytes each: no extension (a name that has one is tried as given),
// then those tried in turn after a name without one.
constexpr char kExtensions[] = "\0\0\0\0\0.com\0.exe\0.bat";

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The extension of the last path component, or null.
const char* extension_of(const char* path) {
  const char* dot = nullptr;
  for (; *path; ++path) {
    if (*path == '.') dot = path;
    if (is_separator(*path)) dot = nullptr;
  }
  return dot;
}

// .bat in any case. Setting bit 5 makes only 'B', 'A' and 'T' equal to
// 'b', 'a' and 't', as tolower does, in less code.
bool is_batch_extension(const char* extension) {
  return (extension[1] | 0x20) == 'b' && (extension[2] | 0x20) == 'a' && (extension[3] | 0x20) == 't' &&
         extension[4] == '\0';
}

// Starts path with list (null-terminated) as its arguments, behind a DOS
// command tail: a blank and each argument after the first, joined by
// single blanks; a length byte before and a CR after.
int start(const char* path, const char** list) {
  unsigned length = 0;
  for (const char** argument = list + 1; *argument; ++argument) {
    unsigned size = strlen(*argument);
    if (length + 1 + size > kMaxTail) return fail_with(E2BIG);
    tail[1 + length++] = ' ';
    memcpy(tail + 1 + length, *argument, size);
    length += size;
  }
  tail[0] = static_cast<unsigned char>(length);
  tail[1 + length] = '\r';
  return fail(raw::exec(path, tail, list));
}

// A batch file runs as: COMSPEC /c file arguments...
int start_found(const char* path) {
  if (!is_batch_extension(extension_of(path))) {
    arguments[0] = argument0;
    return start(path, arguments);
  }
  if (raw::getenv("COMSPEC", comspec, sizeof comspec) <= 0) return fail_with(ENOEXEC);
  line[0] = comspec;
  line[1] = "/c";
  line[2] = path;
  return start(comspec, line);
}

// Tries the name in candidate, length characters: as given when it has an
// extension, else with each of the extensions in turn. Returns only on
// failure, with errno set: kTooLong when a name with its extension would
// reach kPathSize, which ends the whole search, else -1.
int try_candidate(unsigned length) {
  const char* extension = kExtensions + 5;
  int tries = 3;
  unsigned added = 4;
  if (extension_of(candidate)) {
    extension = kExtensions;
    tries = 1;
    added = 0;
  }
  if (length + added >= kPathSize) {
    fail_with(ENOENT);
    return kTooLong;
  }
  for (; tries; --tries, extension += 5) {
    memcpy(candidate + length, extension, 5);
    int attributes = raw::attributes(candidate);
    if (attributes < 0) {
      // Not found: the next extension, if any; any other error ends the search.
      if (attributes != -raw::kFileNotFound && attributes != -raw::kPathNotFound) return fail(attributes);
    } else if (!(attributes & raw::kDirectoryAttribute)) {
      return start_found(candidate);
    }
  }
  return fail_with(ENOENT);
}

int try_name(const char* name) {
  unsigned length = strlen(name);
  if (length >= kPathSize) return fail_with(ENOENT);
  memcpy(candidate, name, length + 1);
  return try_candidate(length);
}

bool is_bare_name(const char* name) {
  for (; *name; ++name) {
    if (is_separator(*name)) return false;
  }
  return true;
}

// Each directory of PATH in order, joined to the name with a backslash.
int try_path(const char* name) {
  if (raw::getenv("PATH", path_variable, sizeof path_variable) <= 0) return -1;
  unsigned name_length = strlen(name);
  for (const char* entry = path_variable; *entry;) {
    const char* end = entry;
    while (*end && *end != ';') ++end;
    unsigned length = static_cast<unsigned>(end - entry);
    if (length) {
      bool needs_separator = !is_separator(entry[length - 1]);
      if (length + needs_separator + name_length >= kPathSize) return fail_with(ENOENT);
      memcpy(candidate, entry, length);
      if (needs_separator) candidate[length++] = '\\';
      memcpy(candidate + length, name, name_length + 1);
      if (try_candidate(length + name_length) == kTooLong || errno != ENOENT) return -1;
    }
    entry = *end ? end + 1 : end;
  }
  return fail_with(ENOENT);
}

}  // namespace

// int execlp(const char *program, const char *arg0, ..., NULL);
int execlp(const char* program, const char* arg0, ...) {
  argument0 = arg0;
  int count = 1;
  bool too_many = false;
  va_list values;
  va_start(values, arg0);
  while (const char* argument = va_arg(values, const char*)) {
    if (count < kMaxArguments) {
      arguments[count++] = argument;
    } else {
      too_many = true;
    }
  }
  va_end(values);
  if (too_many) return fail_with(E2BIG);
  arguments[count] = nullptr;

  try_name(program);
  if (errno != ENOENT || !is_bare_name(program)) return -1;
  return try_path(program);
}

}  // namespace dos
