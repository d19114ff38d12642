// Starting a program in our place: step 1, while all of us is still there
// (program_start.S holds the steps that follow and describes all five).
// What the program asks for and whether it can start in our place are
// learned here with the primitives that the rest of us uses, so that a DOS
// error is reported as usual: nothing is given up yet.
#include "dos/dos_layout.h"
#include "dos/int21/machine.h"
#include "dos/raw.h"

extern "C" dos::ProgramSegmentPrefix psp;

// Read by the resident code in program_start.S, which carries them to S.
extern "C" unsigned short start_memory;  // paragraphs the program asks for, PSP included
extern "C" unsigned char start_ax[2];     // its AX at start: the FCBs' drive checks
extern "C" unsigned short start_environment_bytes;  // the strings and the NUL after them
extern "C" unsigned short start_environment_copy;   // paragraphs of S for a copy, or 0
extern "C" unsigned char start_in_place;            // 1: try step 2; 0: the plain way

namespace dos::int21 {

namespace {

dos::ExeHeader header;

// A Windows or OS/2 program: NE, PE, LE or LX behind the offset at 3Ch.
// AX=4B01h would load its DOS stub, where AX=4B00h may start the program
// itself.
bool is_new_executable(unsigned short signature) {
  return signature == ('N' | 'E' << 8) || signature == ('P' | 'E' << 8) || signature == ('L' | 'E' << 8) ||
         signature == ('L' | 'X' << 8);
}

// The program's first bytes, count of them read: an .EXE asks for its
// PSP, its image as DOS counts it (whole pages, in 16 bits, less the
// header) and max_alloc, at most all there is; anything else takes all
// there is.
void read_request(int handle, int count) {
  if (header.signature != ('M' | 'Z' << 8) && header.signature != ('Z' | 'M' << 8)) return;
  if (count < static_cast<int>(offsetof(ExeHeader, overlay))) return;
  unsigned short image = header.pages * 32 - header.header_paragraphs;
  unsigned long memory = image + 0x10UL + header.max_alloc;
  if (memory <= 0xffff) start_memory = memory;
  // With no min_alloc and no max_alloc it is loaded high, which only the
  // plain start does.
  if (!(header.min_alloc | header.max_alloc)) start_in_place = 0;
  if (count != sizeof header || header.relocation_table < sizeof header) return;
  if (raw::seek(handle, header.new_header, 0) < 0 || raw::read(handle, &header, 2) != 2) return;
  if (is_new_executable(header.signature)) start_in_place = 0;
}

// int 21h AX=2901h: the next name of the command tail into an FCB, as a
// command processor fills them; 0FFh when its drive is invalid, else 0.
unsigned char parse_name(unsigned short fcb) {
  registers.ax = 0x2901;
  registers.di = fcb;
  call();
  return static_cast<unsigned char>(registers.ax) == 0xff ? 0xff : 0;
}

// The program's copy of the environment can be made from ours once it is
// freed, so that S need not hold a second one while the program loads;
// unless a free block lies right below ours: the two would merge, and the
// header of what the copy's block leaves free could land in our strings
// before DOS reads them. int 21h AH=52h: the first block header is the
// word before ES:BX; the chain leads to the one below ours.
bool environment_can_be_copied_in_place() {
  registers.ax = 0x5200;
  call();
  unsigned short block = peek_word(registers.es, registers.bx - 2);
  unsigned short environment_block = psp.environment - 1;
  while (true) {
    unsigned short next = block + peek_word(block, MCB_SIZE) + 1;
    if (next == environment_block) return peek_word(block, MCB_OWNER) != 0;
    if (next > environment_block || peek(block, MCB_TYPE) == MCB_LAST) return false;
    block = next;
  }
}

}  // namespace

// Step 1: what the program asks for and how it can start; minus the DOS
// error code when its file cannot be read, else 0.
int plan_start(const char* path) {
  int handle = raw::open(path, 0);
  if (handle < 0) return handle;
  start_memory = 0xffff;
  start_in_place = 1;
  int count = raw::read(handle, &header, sizeof header);
  if (count >= 0) read_request(handle, count);
  raw::close(handle);
  if (count < 0) return count;

  // The two FCBs from the command tail; their drive checks are the
  // program's AX.
  registers.si = PSP_COMMAND_TAIL + 1;
  start_ax[0] = parse_name(PSP_FCB1);
  start_ax[1] = parse_name(PSP_FCB2);

  // The environment: its strings, then the NUL of the empty one, within
  // 32 KB. None at all, or DOS before 3.0 (no AH=50h or 62h, no allocation
  // strategy), leaves only the plain start.
  int bytes = environment_size();
  if (bytes < 0) start_in_place = 0;
  start_environment_bytes = bytes;
  start_environment_copy = (bytes + 16) >> 4;
  registers.ax = 0x3000;
  call();
  if (static_cast<unsigned char>(registers.ax) < 3) {
    start_in_place = 0;
  } else if (environment_can_be_copied_in_place()) {
    start_environment_copy = 0;
  }
  return 0;
}

int start_program(const char* path) {
  int result = plan_start(path);
  if (result < 0) return result;
  unsigned short error;
  asm volatile("calll resident_exec" : "=a"(error), "+S"(path) : : "ebx", "ecx", "edx", "edi", "memory", "cc");
  return -error;
}

}  // namespace dos::int21

