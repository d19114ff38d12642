#pragma once

#include "trq/check_trq.h"
#include "trq/trq_record.h"

// Reads and checks the TRQ file at path. Returns its whole image as the
// record, or null with *problem saying what is wrong (for kTrqCannotOpen,
// dos::errno holds the open's error). Nothing is printed: the caller
// decides what a rejection does. The file is opened read-only in binary
// mode and never written.
TrqRecord* LoadTrqFile(const char* path, TrqProblem* problem);
