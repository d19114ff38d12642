// Building TRQ files from field values, for tests and fuzz seeds: every
// field can be set, and the faults the helper rejects can be put in on
// purpose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trq {

// A mistake in what the tool was asked to do; the message says which.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The six text fields in record order, with the names the options use.
struct TextField {
  const char* name;  // as after --fill / --max
  const char* option;  // the option that sets the text
  std::size_t offset;
  std::size_t size;  // bytes in the array, the NUL included
};
extern const TextField kTextFields[6];

// Index into kTextFields of a field named as --fill/--max take it.
std::size_t TextFieldIndex(const std::string& name);

struct TrqFileRequest {
  unsigned format = 1;
  long system_type = 0;
  long system_ui = 0;
  long long operating_mode = 0;
  long show_data = 0;
  unsigned header_tail_byte = 0;
  std::array<std::string, 6> texts;  // raw bytes, escapes already decoded
  std::array<bool, 6> fill{};  // the text, then 'X' to the last byte, no NUL
  std::array<bool, 6> max{};  // the text, then 'X' up to the NUL in the last byte
  std::optional<std::array<unsigned char, 8>> signature;
  std::optional<std::uint32_t> data_length;
  std::optional<std::size_t> size;  // cut, or pad with zero bytes, to this
  std::vector<std::pair<std::size_t, unsigned char>> pokes;  // applied last
};

// A request that the helper accepts; trq_file is the TrqFile text.
TrqFileRequest DefaultRequest(const std::string& trq_file);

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
