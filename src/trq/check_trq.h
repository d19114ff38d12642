// The TRQ file checks of the loader in a form that reports the rejection
// instead of ending the process, so the loader, the trq tool and a fuzzer
// share one set of rules and one set of message texts.
#pragma once

#include "trq/trq_record.h"

// Why the helper turns a TRQ file away, in the order the loader meets them.
enum TrqProblem {
  kTrqAccepted,
  kTrqCannotOpen,
  kTrqHeaderUnreadable,
  kTrqBadSignature,
  kTrqWrongSize,
  kTrqNoMemory,
  kTrqDataUnreadable,
  kTrqUnterminatedField,
};

// The signature and the size: the 8 signature bytes exactly, DataLength
// 1572 with its high 16 bits clear, and file_length equal to DataLength
// plus the header. header holds the file's first 77 bytes.
TrqProblem CheckTrqHeader(const unsigned char* header, long file_length);

// Every text field holds a NUL inside its own array: a text cut at the
// field's end would name a different file or run a different command.
bool TrqTextFieldsTerminated(const TrqRecord& record);

// The message the helper prints for a problem, as a dos::printf format.
// The arguments are always (path, error number); formats take what they use.
// Null for kTrqAccepted.
const char* TrqProblemFormat(TrqProblem problem);

// The verdict on a whole file held in memory (length bytes at file), in the
// loader's order: fewer than 77 bytes cannot be read as a header, then the
// header checks, then the text fields.
TrqProblem CheckTrqImage(const unsigned char* file, long length);
