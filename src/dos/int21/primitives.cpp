// The raw primitives over int 21h. Paths, buffers and the parameter block
// all lie in our one segment, so DS and ES never change.
#include "dos/int21/machine.h"
#include "dos/raw.h"

extern "C" unsigned char psp[256];
extern "C" char _heap_start[], _heap_end[], _stack_top[];

namespace dos::raw {

namespace {

using int21::Registers;

unsigned address(const void* pointer) { return static_cast<unsigned>(reinterpret_cast<unsigned long>(pointer)); }

// The result of a call: AX, or minus the DOS error code in AX.
int result(Registers& r) { return int21::call(r) ? -static_cast<int>(r.ax) : static_cast<int>(r.ax); }

}  // namespace

// open(path, access): int 21h AH=3Dh
int open(const char* path, int access) {
  Registers r{0x3d00u | (access & 3), 0, 0, address(path), 0, 0};
  return result(r);
}

// create(path, attributes): int 21h AH=3Ch
int create(const char* path, int attributes) {
  Registers r{0x3c00, 0, static_cast<unsigned>(attributes), address(path), 0, 0};
  return result(r);
}

// read(h, buf, n): int 21h AH=3Fh
int read(int handle, void* buffer, unsigned count) {
  Registers r{0x3f00, static_cast<unsigned>(handle), count, address(buffer), 0, 0};
  return result(r);
}

// write(h, buf, n): int 21h AH=40h
int write(int handle, const void* buffer, unsigned count) {
  Registers r{0x4000, static_cast<unsigned>(handle), count, address(buffer), 0, 0};
  return result(r);
}

// close(h): int 21h AH=3Eh
int close(int handle) {
  Registers r{0x3e00, static_cast<unsigned>(handle), 0, 0, 0, 0};
  return result(r) < 0 ? -static_cast<int>(r.ax) : 0;
}

// dup2(h, target): int 21h AH=46h
int dup2(int handle, int target) {
  Registers r{0x4600, static_cast<unsigned>(handle), static_cast<unsigned>(target), 0, 0, 0};
  return result(r) < 0 ? -static_cast<int>(r.ax) : 0;
}

// lseek(h, offset, whence): int 21h AH=42h, the position in DX:AX
long seek(int handle, long offset, int whence) {
  unsigned long position = static_cast<unsigned long>(offset);
  Registers r{0x4200u | whence, static_cast<unsigned>(handle), position >> 16, position & 0xffff, 0, 0};
  if (int21::call(r)) return -static_cast<long>(r.ax);
  return static_cast<long>(r.dx << 16 | r.ax);
}

// isatty-like: int 21h AX=4400h, bit 7 of DX set for a character device
int is_character_device(int handle) {
  Registers r{0x4400, static_cast<unsigned>(handle), 0, 0, 0, 0};
  if (int21::call(r)) return -static_cast<int>(r.ax);
  return r.dx & 0x80 ? 1 : 0;
}

// int 21h AX=4300h: attributes in CX
int attributes(const char* path) {
  Registers r{0x4300, 0, 0, address(path), 0, 0};
  if (int21::call(r)) return -static_cast<int>(r.ax);
  return static_cast<int>(r.cx);
}

// chdir(path): int 21h AH=3Bh
int chdir(const char* path) {
  Registers r{0x3b00, 0, 0, address(path), 0, 0};
  return result(r) < 0 ? -static_cast<int>(r.ax) : 0;
}

// int 21h AH=0Eh: DOS answers with the number of drives, never an error.
void select_drive(int drive) {
  Registers r{0x0e00, 0, 0, static_cast<unsigned>(drive) & 0xff, 0, 0};
  int21::call(r);
}

// int 21h AH=19h
int current_drive() {
  Registers r{0x1900, 0, 0, 0, 0, 0};
  int21::call(r);
  return static_cast<int>(r.ax & 0xff);
}

// The environment block, at the segment in PSP offset 2Ch: NAME=value
// strings, each ending with a NUL, and an empty string at the end.
int getenv(const char* name, char* value, unsigned size) {
  unsigned segment = psp[0x2c] | psp[0x2d] << 8;
  unsigned offset = 0;
  while (int21::peek(segment, offset) && offset < 0x8000) {
    unsigned i = 0;
    while (name[i] && int21::peek(segment, offset + i) == static_cast<unsigned char>(name[i])) ++i;
    bool match = !name[i] && int21::peek(segment, offset + i) == '=';
    offset += i;
    if (match) {
      ++offset;
      unsigned length = 0;
      for (unsigned char c; (c = int21::peek(segment, offset + length)) != 0; ++length) {
        if (length + 1 >= size) return -1;
        value[length] = static_cast<char>(c);
      }
      value[length] = '\0';
      return static_cast<int>(length);
    }
    while (int21::peek(segment, offset)) ++offset;
    ++offset;
  }
  return -1;
}

// int 21h AX=4B00h from the resident piece, once our block has shrunk to
// it, so the program gets nearly all of memory. The tail (at most 128
// bytes with its length byte and CR) goes to PSP 80h, where the piece's
// parameter block points.
int exec(const char* path, const unsigned char* tail, const char* const*) {
  for (unsigned i = 0; i <= tail[0] + 1u; ++i) psp[0x80 + i] = tail[i];
  return -static_cast<int>(int21::exec_resident(path));
}

void* allocate(unsigned size) {
  static char* next = _heap_start;
  if (size > static_cast<unsigned>(_heap_end - next)) return nullptr;
  char* block = next;
  next += size;
  return block;
}

// exit(status): int 21h AH=4Ch
void exit(int status) {
  Registers r{0x4c00u | (status & 0xff), 0, 0, 0, 0, 0};
  int21::call(r);
  __builtin_unreachable();
}

}  // namespace dos::raw
