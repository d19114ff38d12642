#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace trq {

// Writes the helper's "TRQ File Data:" listing of the file's bytes, then
// whether the helper would accept the file and, if not, the message it
// would print for path. file holds the first bytes of a file of size
// bytes: all of them, or at least one more than a request holds.
// Returns 0 when accepted, 1 when rejected.
int ShowTrqFile(const std::vector<unsigned char>& file, std::size_t size, const std::string& path,
                std::ostream& out);

}  // namespace trq
