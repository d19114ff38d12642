#pragma once

#include "trq/trq_record.h"

// Reads and checks the TRQ file at path and returns its whole image as the
// record. Any failure prints its "System Error" message, pauses and ends
// the helper with status 1; nothing is printed on success. The file is
// opened read-only in binary mode and never written.
TrqRecord* LoadTrqFile(const char* path);
