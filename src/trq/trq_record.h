// The TRQ file and its in-memory image: 1,649 bytes, a 77-byte header and
// a 1,572-byte data block, every field at its file offset, integers
// little-endian. Both the helper (x86) and the host tools use it as is.
#pragma once

#include <stddef.h>

#include "trq/trq_fields.h"

constexpr unsigned kTrqHeaderSize = 77;
constexpr unsigned kTrqDataLength = 1572;
constexpr unsigned kTrqFileSize = kTrqHeaderSize + kTrqDataLength;
constexpr unsigned char kTrqSignature[8] = {'T', 'a', 'R', 'n', 'C', 'm', 0xA7, 0xB1};

// DataLength is bytes, not a 32-bit integer: the helper reads it from the
// header's own buffer (TrqDataLength) before any record exists.
#define TRQ_RECORD_MEMBER(name, offset, type, extent, ...) type name extent;
struct [[gnu::packed]] TrqRecord {
  TRQ_FIELDS(TRQ_RECORD_MEMBER)
};
#undef TRQ_RECORD_MEMBER

// Each row's offset is stated, not derived, so a wrong type or extent, or
// a row out of order, fails the build here.
static_assert(sizeof(short) == 2 && sizeof(int) == 4, "the record needs 16- and 32-bit integers");
#define TRQ_OFFSET_CHECK(name, offset, ...) static_assert(offsetof(TrqRecord, name) == offset, #name);
TRQ_FIELDS(TRQ_OFFSET_CHECK)
#undef TRQ_OFFSET_CHECK
static_assert(sizeof(TrqRecord) == kTrqFileSize);

// DataLength as the 32-bit value the header carries.
inline unsigned long TrqDataLength(const unsigned char* header) {
  const unsigned char* p = header + offsetof(TrqRecord, DataLength);
  return p[0] | p[1] << 8 | static_cast<unsigned long>(p[2]) << 16 | static_cast<unsigned long>(p[3]) << 24;
}
