// Building TRQ files from field values, for tests and fuzz seeds: every
// field can be set, and the faults the helper rejects can be put in on
// purpose.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "field_table.h"

namespace trq {

// A mistake in what the tool was asked to do; the message says which.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Index into kFields of a text field named as --fill/--max take it (the
// option without its dashes).
std::size_t TextFieldIndex(const std::string& name);

// What make writes into each field, indexed like kFields; the kind of the
// field says which member holds its value.
struct FieldValue {
  long long number = 0;  // a Number, a Checked number, an Unused field's every byte
  std::string bytes;  // a Text (escapes already decoded), a HEX field's bytes
  bool fill = false;  // a Text, then 'X' to the last byte, no NUL
  bool max = false;  // a Text, then 'X' up to the NUL in the last byte
};

struct TrqFileRequest {
  std::array<FieldValue, kFieldCount> fields;
  std::optional<std::size_t> size;  // cut, or pad with zero bytes, to this
  std::vector<std::pair<std::size_t, unsigned char>> pokes;  // applied last
};

// The file's bytes. Throws UsageError for a text that does not fit its
// field (and no --fill) and for a poke past the end of the file.
std::vector<unsigned char> BuildTrqFile(const TrqFileRequest& request);

// Text with \n, \r, \xHH and \\ turned into the bytes they stand for
// (trq make --escapes); what names the option in the error for any other
// backslash.
std::string DecodeEscapes(const std::string& text, const std::string& what);

// Bytes as DecodeEscapes reads them, so that every byte shows: \\, \n,
// \r, and \xHH for any other byte outside printable ASCII.
std::string EncodeEscapes(std::string_view bytes);

}  // namespace trq
