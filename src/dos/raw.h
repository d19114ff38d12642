// The raw primitives that each port provides. Most are one DOS service,
// named above each; getenv reads the environment block, allocate hands out
// the heap, and exec is the whole start of a program. Every call that DOS
// can fail returns a non-negative result, or minus the DOS error code; the
// portable layer turns those codes into errno in one place.
#pragma once

namespace dos::raw {

// The DOS error codes that the ports return (as minus the code) and that
// the portable layer maps to errno.
constexpr int kInvalidFunction = 1;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kMemoryBlocksDestroyed = 7;
constexpr int kNotEnoughMemory = 8;
constexpr int kInvalidMemoryBlock = 9;
constexpr int kInvalidFormat = 11;
constexpr int kInvalidAccessCode = 12;
constexpr int kInvalidData = 13;
constexpr int kInvalidDrive = 15;
constexpr int kNoMoreFiles = 18;
constexpr int kWriteFault = 29;
constexpr int kReadFault = 30;
constexpr int kGeneralFailure = 31;
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;

// int 21h AH=3Dh: open an existing file; access 0 read, 1 write, 2 both.
int open(const char* path, int access);
// int 21h AH=3Ch: create a file, or empty an existing one (a device is not).
int create(const char* path, int attributes);
// int 21h AH=3Fh / AH=40h: bytes moved; a disk that is full stores fewer.
int read(int handle, void* buffer, unsigned count);
int write(int handle, const void* buffer, unsigned count);
// int 21h AH=3Eh
int close(int handle);
// int 21h AH=46h: make target refer to the same open file as handle.
int dup2(int handle, int target);
// int 21h AH=42h: whence 0 start, 1 current, 2 end; the new position.
long seek(int handle, long offset, int whence);
// int 21h AX=4400h: 1 for a character device, 0 for a file.
int is_character_device(int handle);
// int 21h AX=4300h: the attributes of an existing file or directory.
int attributes(const char* path);
constexpr int kDirectoryAttribute = 0x10;

// int 21h AH=3Bh
int chdir(const char* path);
// int 21h AH=0Eh (0 = A) and AH=19h (0 = A).
void select_drive(int drive);
int current_drive();

// int 21h AX=2524h: int 24h answers every critical error with "Fail". The
// former handler comes back at our exit, which DOS takes from our PSP, or
// for a program started in our place (program_start.S), which gets it.
void fail_critical_errors();

// Copies the value of an environment variable, NUL-terminated; its length,
// or -1 when the variable is not set or does not fit.
int getenv(const char* name, char* value, unsigned size);

// Starts path with the DOS command tail (length byte, text, CR) or, on a
// host, the argument list. In DOS the program takes our place and our
// memory (AX=4B01h, program_start.S), or where it cannot, runs while a
// piece of us waits (AX=4B00h) and we end with its exit code; a failure
// once our memory is given up ends us with 255 and a message on handle 1.
// Only a failure with nothing given up returns: minus the DOS error code.
int exec(const char* path, const unsigned char* tail, const char* const* argv);

// Memory for malloc, never given back; null when there is no room.
void* allocate(unsigned size);

// int 21h AH=4Ch
[[noreturn]] void exit(int status);

}  // namespace dos::raw
