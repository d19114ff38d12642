#include "trq/load_trq_file.h"

#include "dos/dos.h"

namespace {

TrqRecord* Fail(TrqProblem* problem, TrqProblem what) {
  *problem = what;
  return nullptr;
}

}  // namespace

TrqRecord* LoadTrqFile(const char* path, TrqProblem* problem) {
  int handle = dos::open(path, dos::O_RDONLY | dos::O_BINARY);
  if (handle < 0) return Fail(problem, kTrqCannotOpen);
  long file_length = dos::filelength(handle);

  // The header goes to a buffer of its own: nothing is allocated until the
  // header says how much to allocate.
  unsigned char header[kTrqHeaderSize];
  if (dos::read(handle, header, kTrqHeaderSize) != static_cast<int>(kTrqHeaderSize)) {
    return Fail(problem, kTrqHeaderUnreadable);
  }
  TrqProblem header_problem = CheckTrqHeader(header, file_length);
  if (header_problem != kTrqAccepted) return Fail(problem, header_problem);

  // The checks leave file_length at 1,649.
  unsigned char* block = static_cast<unsigned char*>(dos::malloc(static_cast<unsigned>(file_length)));
  if (!block) return Fail(problem, kTrqNoMemory);
  dos::memcpy(block, header, kTrqHeaderSize);
  unsigned data_length = static_cast<unsigned>(TrqDataLength(header));
  if (dos::read(handle, block + kTrqHeaderSize, data_length) != static_cast<int>(data_length)) {
    return Fail(problem, kTrqDataUnreadable);
  }
  dos::close(handle);

  TrqRecord* record = reinterpret_cast<TrqRecord*>(block);
  if (!TrqTextFieldsTerminated(*record)) return Fail(problem, kTrqUnterminatedField);
  return record;
}
