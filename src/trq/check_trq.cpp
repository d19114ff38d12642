#include "trq/check_trq.h"

#include "dos/dos.h"

TrqProblem CheckTrqHeader(const unsigned char* header, long file_length) {
  if (dos::memcmp(header, kTrqSignature, sizeof kTrqSignature) != 0) return kTrqBadSignature;
  unsigned long data_length = TrqDataLength(header);
  // The 32-bit compare keeps a length that is 1,649 only in its low 16 bits
  // from passing.
  if ((data_length & 0xFFFFUL) != kTrqDataLength || (data_length >> 16) != 0 ||
      static_cast<unsigned long>(file_length) != data_length + kTrqHeaderSize) {
    return kTrqWrongSize;
  }
  return kTrqAccepted;
}

bool TrqTextFieldsTerminated(const TrqRecord& record) {
  // The six text fields lie end to end, the command first and then the five
  // paths, so one walk covers them all.
  static_assert(offsetof(TrqRecord, TargetDirectory) == offsetof(TrqRecord, CommandString) + kCommandStringSize);
  static_assert(offsetof(TrqRecord, OutputFile) == offsetof(TrqRecord, TargetDirectory) + 4 * kPathFieldSize);
  static_assert(sizeof(TrqRecord) == offsetof(TrqRecord, OutputFile) + kPathFieldSize);
  const char* field = record.CommandString;
  const char* const end = field + kCommandStringSize + 5 * kPathFieldSize;
  for (unsigned size = kCommandStringSize; field != end; size = kPathFieldSize) {
    if (!dos::memchr(field, 0, size)) return false;
    field += size;
  }
  return true;
}

const char* TrqProblemFormat(TrqProblem problem) {
  switch (problem) {
    case kTrqAccepted: break;
    case kTrqCannotOpen: return "System Error : Unable to open TRQ file '%s' : Error %d\n";
    case kTrqHeaderUnreadable: return "System Error : Unable to read TRQ file '%s' header\n";
    case kTrqBadSignature: return "System Error : TRQ file '%s' has an invalid signature\n";
    case kTrqWrongSize: return "System Error : TRQ file '%s' is the wrong size\n";
    case kTrqNoMemory: return "System Error : Insufficient memory to read TRQ data\n";
    case kTrqDataUnreadable: return "System Error : Unable to read TRQ file '%s' data\n";
    case kTrqUnterminatedField:
      return "System Error : TRQ file '%s' has an unterminated text field\n";
  }
  return nullptr;
}

TrqProblem CheckTrqImage(const unsigned char* file, long length) {
  if (length < static_cast<long>(kTrqHeaderSize)) return kTrqHeaderUnreadable;
  TrqProblem problem = CheckTrqHeader(file, length);
  if (problem != kTrqAccepted) return problem;
  // The header checks leave exactly one record's bytes; the record's
  // alignment is 1, so the bytes can be read in place.
  const TrqRecord& record = *reinterpret_cast<const TrqRecord*>(file);
  return TrqTextFieldsTerminated(record) ? kTrqAccepted : kTrqUnterminatedField;
}
