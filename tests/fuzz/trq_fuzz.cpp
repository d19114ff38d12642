// libFuzzer target: arbitrary bytes as the TRQ file. Every file goes
// through the loader's checks. A file they accept goes through the listing
// and through the formatting of each text the runner writes (the echo
// lines, the batch line, every message) into a buffer of the runner's size.
// The file and the buffer are heap blocks of exactly their size, so
// AddressSanitizer stops at the first byte read past the record or written
// past the buffer. Nothing is run and no file is opened.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "main/listing.h"
#include "run/run_command.h"
#include "trq/check_trq.h"

#include "dos/dos.h"

namespace {

// The header tail is never examined, so its first four bytes can stand
// for the error number: the messages are formatted with any int, the
// widest (-2147483648) included.
int ErrorNumberFrom(const TrqRecord& record) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, record.HeaderTail, sizeof bits);
  return static_cast<int>(bits);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The listing goes to standard output; keep it out of the fuzzer's log.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<unsigned char[]> file(new unsigned char[size]);
  if (size) std::memcpy(file.get(), data, size);

  TrqProblem problem = CheckTrqImage(file.get(), static_cast<long>(size));
  if (problem != kTrqAccepted) {
    // Every rejection has a message for the helper to print.
    if (!TrqProblemFormat(problem)) std::abort();
    return 0;
  }
  // The loader allocates and reads exactly the size the checks let through.
  if (size != kTrqFileSize) std::abort();
  TrqRecord& record = *reinterpret_cast<TrqRecord*>(file.get());

  PrintTrqListing(record);
  dos::flush_stdout();

  std::unique_ptr<char[]> buffer(new char[kRunnerBufferSize]);
  int error = ErrorNumberFrom(record);
  for (int text = 0; text <= kLastRunnerText; ++text) {
    int length = FormatRunnerText(buffer.get(), static_cast<RunnerText>(text), record, error);
    if (length < 0 || static_cast<unsigned>(length) != std::strlen(buffer.get())) std::abort();
  }
  return 0;
}
