// The platform surface of the helper: the only calls the core may use.
// Two ports provide it: int 21h (the DOS product) and POSIX (host build for
// tests). Behaviour that can be portable lives in src/dos/portable; each
// port supplies the raw primitives of src/dos/raw.h.
//
// Include this after any system header: it removes the host's macros of the
// same names so that the DOS values below are the ones in force.
#pragma once

#undef O_RDONLY
#undef O_WRONLY
#undef O_RDWR
#undef O_CREAT
#undef O_TRUNC
#undef O_BINARY
#undef O_TEXT
#undef S_IWRITE
#undef S_IREAD
#undef EOF
#undef errno
#undef ENOENT
#undef E2BIG
#undef ENOEXEC
#undef EBADF
#undef ENOMEM
#undef EACCES
#undef EINVAL
#undef EMFILE
#undef ENOSPC

namespace dos {

// Values of the DOS C library's <fcntl.h> and <sys/stat.h>.
constexpr int O_RDONLY = 0x0000;
constexpr int O_WRONLY = 0x0001;
constexpr int O_RDWR = 0x0002;
constexpr int O_CREAT = 0x0100;
constexpr int O_TRUNC = 0x0200;
constexpr int O_TEXT = 0x4000;
constexpr int O_BINARY = 0x8000;
constexpr int S_IWRITE = 0x0080;
constexpr int S_IREAD = 0x0100;
constexpr int EOF = -1;

// Error numbers, as the DOS C library numbers them.
constexpr int ENOENT = 2;   // no such file, path or drive
constexpr int E2BIG = 7;    // command tail too long
constexpr int ENOEXEC = 8;  // bad program format, or a batch file and no COMSPEC
constexpr int EBADF = 9;    // bad handle, or a DOS read or write fault
constexpr int ENOMEM = 12;  // not enough memory
constexpr int EACCES = 13;  // access denied, sharing or lock violation
constexpr int EINVAL = 22;  // invalid function or argument
constexpr int EMFILE = 24;  // too many open files
constexpr int ENOSPC = 28;  // disk full

// The error number of the call that failed last. Calls that succeed leave it.
extern int errno;

// Files and handles. Failing calls return -1 and set errno.
int open(const char* path, int flags, int permission = 0);
int read(int handle, void* buffer, unsigned count);
int write(int handle, const void* buffer, unsigned count);
int close(int handle);
int dup2(int handle, int target);
long filelength(int handle);

// Drives and directories; drives count from 1 = A.
int chdir(const char* path);
int select_drive(int drive);  // 0 when that drive is current afterwards, else -1
int current_drive();

// Console and formatting: %d (with optional width and 0 fill), %s, %%.
int printf(const char* format, ...);
int sprintf(char* buffer, const char* format, ...);
void flush_stdout();  // writes out what standard output holds
int getchar();

int tolower(int c);
void* malloc(unsigned size);

// From this call until a program starts, a critical error (a drive that is
// not ready, a write-protected disk) fails the DOS call that met it, which
// then returns -1 as any failure does, instead of asking the user "Abort,
// Retry, Fail?": once standard input is no longer the keyboard, nobody
// could answer. A program that execlp starts in our place gets our parent's
// handler back; one started the plain way (AX=4B00h: DOS before 3.0, an
// .EXE loaded high, a Windows or OS/2 program) starts with ours, as a
// command processor does, and puts in its own.
void fail_critical_errors();

// Program start: the args end with a null pointer. Returns only on failure.
int execlp(const char* program, const char* arg0, ...);
[[noreturn]] void exit(int status);

// String helpers the core uses on fixed-size record fields.
unsigned strlen(const char* text);
int memcmp(const void* a, const void* b, unsigned count);
void* memcpy(void* to, const void* from, unsigned count);
const void* memchr(const void* where, int byte, unsigned count);

}  // namespace dos
