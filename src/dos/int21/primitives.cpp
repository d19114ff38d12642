// The raw primitives over int 21h. Paths, buffers and the parameter block
// all lie in our one segment, so DS and ES never change. Each primitive
// fills only the registers its service reads.
#include "dos/dos_layout.h"
#include "dos/int21/machine.h"
#include "dos/raw.h"

extern "C" dos::ProgramSegmentPrefix psp;
extern "C" char _heap_start[], _heap_end[];

namespace dos::raw {

namespace {

using int21::call;
using int21::registers;

unsigned short address(const void* pointer) {
  return static_cast<unsigned short>(reinterpret_cast<unsigned long>(pointer));
}

// A call whose only result is success (0) or minus the DOS error code.
int call_for_status() {
  int result = call();
  return result < 0 ? result : 0;
}

}  // namespace

// open(path, access): int 21h AH=3Dh
int open(const char* path, int access) {
  registers.ax = 0x3d00 | (access & 3);
  registers.dx = address(path);
  return call();
}

// create(path, attributes): int 21h AH=3Ch
int create(const char* path, int attributes) {
  registers.ax = 0x3c00;
  registers.cx = attributes;
  registers.dx = address(path);
  return call();
}

// read(h, buf, n): int 21h AH=3Fh
int read(int handle, void* buffer, unsigned count) {
  registers.ax = 0x3f00;
  registers.bx = handle;
  registers.cx = count;
  registers.dx = address(buffer);
  return call();
}

// write(h, buf, n): int 21h AH=40h
int write(int handle, const void* buffer, unsigned count) {
  registers.ax = 0x4000;
  registers.bx = handle;
  registers.cx = count;
  registers.dx = address(buffer);
  return call();
}

// close(h): int 21h AH=3Eh
int close(int handle) {
  registers.ax = 0x3e00;
  registers.bx = handle;
  return call_for_status();
}

// dup2(h, target): int 21h AH=46h
int dup2(int handle, int target) {
  registers.ax = 0x4600;
  registers.bx = handle;
  registers.cx = target;
  return call_for_status();
}

// lseek(h, offset, whence): int 21h AH=42h, the position in DX:AX
long seek(int handle, long offset, int whence) {
  registers.ax = 0x4200 | whence;
  registers.bx = handle;
  registers.cx = static_cast<unsigned long>(offset) >> 16;
  registers.dx = offset;
  int result = call();
  if (result < 0) return result;
  return static_cast<long>(static_cast<unsigned long>(registers.dx) << 16 | registers.ax);
}

// isatty-like: int 21h AX=4400h, bit 7 of DX set for a character device
int is_character_device(int handle) {
  registers.ax = 0x4400;
  registers.bx = handle;
  int result = call();
  if (result < 0) return result;
  return registers.dx >> 7 & 1;
}

// int 21h AX=4300h: attributes in CX
int attributes(const char* path) {
  registers.ax = 0x4300;
  registers.dx = address(path);
  int result = call();
  return result < 0 ? result : registers.cx;
}

// chdir(path): int 21h AH=3Bh
int chdir(const char* path) {
  registers.ax = 0x3b00;
  registers.dx = address(path);
  return call_for_status();
}

// int 21h AH=0Eh: DOS answers with the number of drives, never an error.
void select_drive(int drive) {
  registers.ax = 0x0e00;
  registers.dx = drive & 0xff;
  call();
}

// int 21h AH=19h
int current_drive() {
  registers.ax = 0x1900;
  call();
  return registers.ax & 0xff;
}

// The environment block, at the segment the PSP names: NAME=value
// strings, each ending with a NUL, and an empty string at the end. Each
// string is read once: c is the first byte that differs from the name.
int getenv(const char* name, char* value, unsigned size) {
  unsigned short segment = psp.environment;
  for (unsigned short offset = 0; int21::peek(segment, offset) && offset < 0x8000;) {
    const char* wanted = name;
    unsigned char c;
    while ((c = int21::peek(segment, offset++)) == static_cast<unsigned char>(*wanted) && c) ++wanted;
    if (!*wanted && c == '=') {
      char* out = value;
      while ((c = int21::peek(segment, offset++)) != 0) {
        if (out + 1 >= value + size) return -1;
        *out++ = static_cast<char>(c);
      }
      *out = '\0';
      return static_cast<int>(out - value);
    }
    if (c) {
      while (int21::peek(segment, offset++)) {
      }
    }
  }
  return -1;
}

// int 21h AX=4B00h or AX=4B01h (int21::start_program). The tail (at most
// 128 bytes with its length byte and CR) goes to the PSP's command tail,
// where the program's parameter block points.
int exec(const char* path, const unsigned char* tail, const char* const*) {
  unsigned char* command_tail = &psp.command_tail_length;
  for (unsigned i = 0; i <= tail[0] + 1u; ++i) command_tail[i] = tail[i];
  return int21::start_program(path);
}

void fail_critical_errors() { int21::install_critical_error_handler(); }

void* allocate(unsigned size) {
  static char* next = _heap_start;
  if (size > static_cast<unsigned>(_heap_end - next)) return nullptr;
  char* block = next;
  next += size;
  return block;
}

// exit(status): int 21h AH=4Ch
void exit(int status) {
  registers.ax = 0x4c00 | (status & 0xff);
  call();
  __builtin_unreachable();
}

}  // namespace dos::raw
