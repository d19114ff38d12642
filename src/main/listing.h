#pragma once

#include "trq/trq_record.h"

// Prints the "TRQ File Data:" listing of a loaded record on standard output.
void PrintTrqListing(const TrqRecord& record);
