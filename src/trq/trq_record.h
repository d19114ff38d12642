// The TRQ file and its in-memory image: 1,649 bytes, a 77-byte header and
// a 1,572-byte data block, every field at its file offset, integers
// little-endian. Both the helper (x86) and the host tools use it as is.
#pragma once

#include <stddef.h>

constexpr unsigned kTrqHeaderSize = 77;
constexpr unsigned kTrqDataLength = 1572;
constexpr unsigned kTrqFileSize = kTrqHeaderSize + kTrqDataLength;
constexpr unsigned char kTrqSignature[8] = {'T', 'a', 'R', 'n', 'C', 'm', 0xA7, 0xB1};
constexpr unsigned kCommandStringSize = 257;
constexpr unsigned kPathFieldSize = 261;

struct [[gnu::packed]] TrqRecord {
  unsigned char Signature[8];
  unsigned char DataFormat;
  unsigned char DataLength[4];  // little-endian 32-bit; read with TrqDataLength
  unsigned char HeaderTail[64];
  short SystemType;
  short SystemUI;
  int OperatingMode;
  unsigned short ShowData;
  char CommandString[kCommandStringSize];
  char TargetDirectory[kPathFieldSize];
  char CommandProcessor[kPathFieldSize];
  char TrqFile[kPathFieldSize];
  char BatchFile[kPathFieldSize];
  char OutputFile[kPathFieldSize];
};

static_assert(sizeof(short) == 2 && sizeof(int) == 4, "the record needs 16- and 32-bit integers");
static_assert(offsetof(TrqRecord, Signature) == 0);
static_assert(offsetof(TrqRecord, DataFormat) == 8);
static_assert(offsetof(TrqRecord, DataLength) == 9);
static_assert(offsetof(TrqRecord, HeaderTail) == 13);
static_assert(offsetof(TrqRecord, SystemType) == 77);
static_assert(offsetof(TrqRecord, SystemUI) == 79);
static_assert(offsetof(TrqRecord, OperatingMode) == 81);
static_assert(offsetof(TrqRecord, ShowData) == 85);
static_assert(offsetof(TrqRecord, CommandString) == 87);
static_assert(offsetof(TrqRecord, TargetDirectory) == 344);
static_assert(offsetof(TrqRecord, CommandProcessor) == 605);
static_assert(offsetof(TrqRecord, TrqFile) == 866);
static_assert(offsetof(TrqRecord, BatchFile) == 1127);
static_assert(offsetof(TrqRecord, OutputFile) == 1388);
static_assert(sizeof(TrqRecord) == kTrqFileSize);

// DataLength as the 32-bit value the header carries.
inline unsigned long TrqDataLength(const unsigned char* header) {
  const unsigned char* p = header + 9;
  return p[0] | p[1] << 8 | static_cast<unsigned long>(p[2]) << 16 | static_cast<unsigned long>(p[3]) << 24;
}
