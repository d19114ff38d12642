// The program search that DOS C libraries do for execlp: the name as given,
// then with .COM, .EXE and .BAT, then along PATH for a bare name. A batch
// file runs through COMSPEC with /c.
#include <stdarg.h>

#include "dos/dos.h"
#include "dos/portable/errors.h"
#include "dos/raw.h"

namespace dos {

namespace {

constexpr unsigned kPathSize = 260;  // a path of this many characters or more stops the search
constexpr unsigned kMaxTail = 125;
constexpr int kMaxArguments = 16;

struct Arguments {
  const char* list[kMaxArguments + 4];
  int count;
};

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The extension of the last path component, or null.
const char* extension_of(const char* path) {
  const char* dot = nullptr;
  for (const char* p = path; *p; ++p) {
    if (*p == '.') dot = p;
    if (is_separator(*p)) dot = nullptr;
  }
  return dot;
}

bool is_batch_extension(const char* extension) {
  return tolower(extension[1]) == 'b' && tolower(extension[2]) == 'a' &&
         tolower(extension[3]) == 't' && extension[4] == '\0';
}

// The DOS command tail: a blank and the arguments after argument 0, joined
// by single blanks; a length byte before and a CR after.
bool build_tail(const Arguments& arguments, unsigned char* tail) {
  unsigned length = 0;
  for (int i = 1; i < arguments.count; ++i) {
    unsigned size = strlen(arguments.list[i]);
    if (length + 1 + size > kMaxTail) return false;
    tail[1 + length++] = ' ';
    memcpy(tail + 1 + length, arguments.list[i], size);
    length += size;
  }
  tail[0] = static_cast<unsigned char>(length);
  tail[1 + length] = '\r';
  return true;
}

int start(const char* path, const Arguments& arguments) {
  unsigned char tail[kMaxTail + 3];
  if (!build_tail(arguments, tail)) return fail_with(E2BIG);
  return fail(raw::exec(path, tail, arguments.list));
}

// A batch file runs as: COMSPEC /c file arguments...
int start_batch(const char* path, const Arguments& arguments) {
  char comspec[kPathSize];
  if (raw::getenv("COMSPEC", comspec, sizeof comspec) <= 0) return fail_with(ENOEXEC);
  Arguments through{{comspec, "/c", path}, 3};
  for (int i = 1; i < arguments.count; ++i) through.list[through.count++] = arguments.list[i];
  through.list[through.count] = nullptr;
  return start(comspec, through);
}

// 0 when path names an existing file (not a directory), else minus the DOS code.
int check_file(const char* path) {
  int attributes = raw::attributes(path);
  if (attributes < 0) return attributes;
  return attributes & raw::kDirectoryAttribute ? -2 : 0;
}

int start_found(const char* path, const Arguments& arguments) {
  const char* extension = extension_of(path);
  if (is_batch_extension(extension)) return start_batch(path, arguments);
  return start(path, arguments);
}

// Tries one name: as given when it has an extension, else with each of the
// extensions in turn. Returns only on failure, with errno set.
int try_name(const char* name, const Arguments& arguments) {
  unsigned length = strlen(name);
  if (length >= kPathSize) return fail_with(ENOENT);
  if (extension_of(name)) {
    int found = check_file(name);
    if (found < 0) return fail(found);
    return start_found(name, arguments);
  }
  static const char kExtensions[][5] = {".com", ".exe", ".bat"};
  char candidate[kPathSize + 4];
  memcpy(candidate, name, length);
  for (const char* extension : kExtensions) {
    memcpy(candidate + length, extension, 5);
    if (length + 4 >= kPathSize) return fail_with(ENOENT);
    int found = check_file(candidate);
    if (found == 0) return start_found(candidate, arguments);
    if (found != -2 && found != -3) return fail(found);
  }
  return fail_with(ENOENT);
}

bool is_bare_name(const char* name) {
  for (const char* p = name; *p; ++p) {
    if (is_separator(*p)) return false;
  }
  return true;
}

// Each directory of PATH in order, joined to the name with a backslash.
int try_path(const char* name, const Arguments& arguments) {
  char path[1024];
  if (raw::getenv("PATH", path, sizeof path) <= 0) return -1;
  unsigned name_length = strlen(name);
  for (const char* entry = path; *entry;) {
    const char* end = entry;
    while (*end && *end != ';') ++end;
    unsigned length = static_cast<unsigned>(end - entry);
    if (length) {
      char candidate[kPathSize];
      bool needs_separator = !is_separator(entry[length - 1]);
      if (length + needs_separator + name_length >= kPathSize) return fail_with(ENOENT);
      memcpy(candidate, entry, length);
      if (needs_separator) candidate[length++] = '\\';
      memcpy(candidate + length, name, name_length + 1);
      try_name(candidate, arguments);
      if (errno != ENOENT) return -1;
    }
    entry = *end ? end + 1 : end;
  }
  return fail_with(ENOENT);
}

}  // namespace

// int execlp(const char *program, const char *arg0, ..., NULL);
int execlp(const char* program, const char* arg0, ...) {
  Arguments arguments{{arg0}, 1};
  va_list values;
  va_start(values, arg0);
  bool too_many = false;
  while (const char* argument = va_arg(values, const char*)) {
    if (arguments.count == kMaxArguments) too_many = true;
    if (!too_many) arguments.list[arguments.count++] = argument;
  }
  va_end(values);
  if (too_many) return fail_with(E2BIG);
  arguments.list[arguments.count] = nullptr;

  try_name(program, arguments);
  if (errno != ENOENT || !is_bare_name(program)) return -1;
  return try_path(program, arguments);
}

}  // namespace dos
