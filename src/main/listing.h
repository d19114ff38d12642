#pragma once

#include "trq/trq_record.h"

// The lines of the "TRQ File Data:" listing, in order: each label, padded
// to its column, and the record field it shows, as a number or as a text.
// The helper prints them (listing.cpp) and so does trq show, from this one
// table: LISTING_LINES(NUMBER, TEXT) expands NUMBER(label, field) or
// TEXT(label, field) for each line.
#define LISTING_LINES(NUMBER, TEXT)                  \
  NUMBER("Data Format            ", DataFormat)      \
  NUMBER("System Type            ", SystemType)      \
  NUMBER("System UI              ", SystemUI)        \
  NUMBER("Operating Mode         ", OperatingMode)   \
  TEXT("Target Directory       ", TargetDirectory)   \
  TEXT("Command Processor      ", CommandProcessor)  \
  TEXT("Command String         ", CommandString)     \
  TEXT("TRQ File               ", TrqFile)           \
  TEXT("Output File            ", OutputFile)        \
  TEXT("Batch File             ", BatchFile)

// Prints the "TRQ File Data:" listing of a loaded record on standard output.
void PrintTrqListing(const TrqRecord& record);
