#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace trq {

// Writes the helper's "TRQ File Data:" listing of the file's bytes, then
// whether the helper would accept the file and, if not, the message it
// would print for path. file holds the first bytes of a file of size
// bytes: all of them, or at least one more than a request holds. The
// listing's texts go out as the record holds them, code page 437, or for a
// terminal as UTF-8 with every byte a character (Cp437ToUtf8).
// Returns 0 when accepted, 1 when rejected.
int ShowTrqFile(const std::vector<unsigned char>& file, std::size_t size, const std::string& path,
                std::ostream& out, bool terminal);

}  // namespace trq
