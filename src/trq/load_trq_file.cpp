#include "trq/load_trq_file.h"

#include "main/exit_program.h"
#include "trq/check_trq.h"

#include "dos/dos.h"

namespace {

// Prints the problem's message (formats take the arguments they use), then
// pauses so the user can read it in the DOS window before it closes.
[[noreturn]] void Reject(TrqProblem problem, const char* path) {
  dos::printf(TrqProblemFormat(problem), path, dos::errno);
  ExitProgram(1, 1);
}

}  // namespace

TrqRecord* LoadTrqFile(const char* path) {
  int handle = dos::open(path, dos::O_RDONLY | dos::O_BINARY);
  if (handle < 0) Reject(kTrqCannotOpen, path);
  long file_length = dos::filelength(handle);

  // The header goes to a buffer of its own: nothing is allocated until the
  // header says how much to allocate.
  unsigned char header[kTrqHeaderSize];
  if (dos::read(handle, header, kTrqHeaderSize) != static_cast<int>(kTrqHeaderSize)) {
    Reject(kTrqHeaderUnreadable, path);
  }
  TrqProblem problem = CheckTrqHeader(header, file_length);
  if (problem != kTrqAccepted) Reject(problem, path);

  // The checks leave file_length at 1,649.
  unsigned char* block = static_cast<unsigned char*>(dos::malloc(static_cast<unsigned>(file_length)));
  if (!block) Reject(kTrqNoMemory, path);
  dos::memcpy(block, header, kTrqHeaderSize);
  unsigned data_length = static_cast<unsigned>(TrqDataLength(header));
  if (dos::read(handle, block + kTrqHeaderSize, data_length) != static_cast<int>(data_length)) {
    Reject(kTrqDataUnreadable, path);
  }
  dos::close(handle);

  TrqRecord* record = reinterpret_cast<TrqRecord*>(block);
  if (!TrqTextFieldsTerminated(*record)) Reject(kTrqUnterminatedField, path);
  return record;
}
