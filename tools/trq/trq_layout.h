// trq layout: the TRQ record's fields as the struct lays them out, for the
// tests and tools outside C++ that read or write TRQ files.
#pragma once

#include <ostream>

namespace trq {

// One line per field, "NAME OFFSET SIZE OPTION" (OPTION: the trq make
// option that sets it, or "-"), then "size TOTAL".
void PrintLayout(std::ostream& out);

}  // namespace trq
