#include "trq_show.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cp437.h"
#include "trq/check_trq.h"
#include "trq/trq_listing.h"
#include "trq/trq_record.h"
#include "field_table.h"
#include "trq_image.h"

namespace trq {

namespace {

// A text as the helper prints it: up to its NUL, but never past its field,
// so an unterminated field does not run into the next one.
std::string_view Text(const char* field, std::size_t size) {
  const void* nul = std::memchr(field, 0, size);
  return {field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size};
}

void Line(std::ostream& out, const char* label, std::string_view value) {
  out << "     " << label << ": " << value << '\n';
}

void Line(std::ostream& out, const char* label, long value) { Line(out, label, std::to_string(value)); }

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

std::string HexBytes(const unsigned char* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i ? " " : "") + Hex(bytes[i]);
  return text;
}

std::string SizeFault(std::size_t size) {
  return size == kTrqFileSize ? ""
                              : std::to_string(size) + " bytes, not " + std::to_string(kTrqFileSize);
}

std::string TextFault(const unsigned char* record, const FieldRow& field) {
  return std::memchr(record + field.offset, 0, field.size)
             ? ""
             : "no NUL in its " + std::to_string(field.size) + " bytes";
}

// One line of the field list: name, value and what the helper makes of it.
void FieldLine(std::ostream& out, std::size_t offset, const char* name, const std::string& value,
               const std::string& verdict) {
  char head[40];
  std::snprintf(head, sizeof head, "     %4zu  %-17s ", offset, name);
  out << head << value << "  [" << verdict << "]\n";
}

std::string Verdict(bool checked, const std::string& fault, bool past_end) {
  if (past_end) return "past the end of the file";
  if (!checked) return "any value";
  return fault.empty() ? "accepted" : "rejected: " + fault;
}

// A Number as the record holds it: little-endian, at its width and sign.
long NumberIn(const unsigned char* bytes, const FieldRow& field) {
  unsigned long value = 0;
  for (std::size_t i = field.size; i-- > 0;) value = value << 8 | bytes[field.offset + i];
  unsigned long sign = 1UL << (8 * field.size - 1);
  if (field.is_signed && (value & sign)) return static_cast<long>(value) - static_cast<long>(sign << 1);
  return static_cast<long>(value);
}

// The checks behind each verdict are the helper's (check_trq); this says in
// words how a Checked field differs from the one value the helper accepts,
// the value the table makes it with.
std::string CheckedFault(const unsigned char* bytes, const FieldRow& field) {
  if (std::strcmp(field.value, "HEX") == 0) {
    for (std::size_t i = 0; i < field.size; ++i) {
      unsigned wanted = static_cast<unsigned>(std::stoul(std::string(field.made + 2 * i, 2), nullptr, 16));
      if (bytes[field.offset + i] != wanted) {
        return "byte " + std::to_string(i) + " is " + Hex(bytes[field.offset + i]) + ", not " + Hex(wanted);
      }
    }
    return "";
  }
  long value = NumberIn(bytes, field);
  return value == std::stol(field.made) ? "" : std::to_string(value) + ", not " + field.made;
}

// A field's value and what the helper makes of it ("" when it takes any
// value), in the words of the field list.
std::pair<std::string, std::string> ValueAndFault(const TrqRecord& record, const FieldRow& field) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  const unsigned char* at = bytes + field.offset;
  switch (field.kind) {
    case FieldKind::Text: {
      std::string_view text = Text(reinterpret_cast<const char*>(at), field.size);
      return {"\"" + EncodeEscapes(text) + "\" (" + std::to_string(text.size()) + " bytes)", TextFault(bytes, field)};
    }
    case FieldKind::Unused: {
      bool same = std::all_of(at, at + field.size, [&](unsigned char b) { return b == at[0]; });
      return {same ? std::to_string(field.size) + " bytes of " + Hex(at[0]) : HexBytes(at, field.size), ""};
    }
    case FieldKind::Checked: {
      bool hex = std::strcmp(field.value, "HEX") == 0;
      return {hex ? HexBytes(at, field.size) : std::to_string(NumberIn(bytes, field)), CheckedFault(bytes, field)};
    }
    case FieldKind::Number:
      break;
  }
  long number = NumberIn(bytes, field);
  std::string value = std::to_string(number);
  if (field.field == Field::ShowData) value += number ? " (listing and pauses)" : " (no listing)";
  return {value, ""};
}

void ListFields(std::ostream& out, const TrqRecord& record, std::size_t size) {
  out << "Fields (offset, name, value, verdict; texts as trq make --escapes reads them):\n";
  for (const FieldRow& field : kFields) {
    auto [value, fault] = ValueAndFault(record, field);
    FieldLine(out, field.offset, field.name, value,
              Verdict(field.kind == FieldKind::Checked || field.kind == FieldKind::Text, fault,
                      field.offset + field.size > size));
  }
  out << "     File size: " << size << " bytes  [" << Verdict(true, SizeFault(size), false) << "]\n";
}

// The helper's "TRQ File Data:" listing: the listed fields in the order of
// their lines. A terminal gets the texts in UTF-8, where a control byte of
// a text shows as a character instead of moving the cursor or starting an
// escape sequence.
void Listing(std::ostream& out, const TrqRecord& record, bool terminal) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  out << "TRQ File Data:\n\n";
  for (int line = 1; line <= TRQ_LISTING_LINES; ++line) {
    for (const FieldRow& field : kFields) {
      if (field.line != line) continue;
      if (field.kind == FieldKind::Text) {
        std::string_view text = Text(reinterpret_cast<const char*>(bytes + field.offset), field.size);
        Line(out, field.label, terminal ? Cp437ToUtf8(std::string(text)) : std::string(text));
      } else {
        Line(out, field.label, NumberIn(bytes, field));
      }
    }
  }
}

// The field the helper's verdict rests on, in words.
std::string FieldAtFault(TrqProblem problem, const TrqRecord& record, std::size_t size) {
  switch (problem) {
    case kTrqHeaderUnreadable:
      return "the file: " + std::to_string(size) + " bytes, fewer than the header's " +
             std::to_string(kTrqHeaderSize);
    case kTrqBadSignature:
    case kTrqWrongSize:
      // The checked fields come first in the file and are checked in
      // their order, before the file's size.
      for (const FieldRow& field : kFields) {
        if (field.kind != FieldKind::Checked) continue;
        std::string fault = CheckedFault(reinterpret_cast<const unsigned char*>(&record), field);
        if (!fault.empty()) return std::string(field.name) + ": " + fault;
      }
      return "the file's size: " + SizeFault(size);
    case kTrqUnterminatedField:
      for (const FieldRow& field : kFields) {
        if (field.kind != FieldKind::Text) continue;
        std::string fault = TextFault(reinterpret_cast<const unsigned char*>(&record), field);
        if (!fault.empty()) return std::string(field.name) + ": " + fault;
      }
      break;
    default:
      break;
  }
  return "";
}

}  // namespace

int ShowTrqFile(const std::vector<unsigned char>& file, std::size_t size, const std::string& path,
                std::ostream& out, bool terminal) {
  // A short file is listed as if zero bytes followed it.
  TrqRecord record;
  std::memset(&record, 0, sizeof record);
  if (!file.empty()) std::memcpy(&record, file.data(), std::min(file.size(), sizeof record));

  Listing(out, record, terminal);
  out << '\n';
  ListFields(out, record, size);
  out << '\n';

  // The checks look past the header only when the size is a request's,
  // and then file holds all of it.
  TrqProblem problem = CheckTrqImage(file.data(), static_cast<long>(size));
  if (problem == kTrqAccepted) {
    out << "Accepted: the helper would run this request.\n";
    return 0;
  }
  // The shared formats take (path, error number); none of the image checks
  // has an error number.
  const char* format = TrqProblemFormat(problem);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  std::string message(std::snprintf(nullptr, 0, format, path.c_str(), 0), '\0');
  std::snprintf(message.data(), message.size() + 1, format, path.c_str(), 0);
#pragma GCC diagnostic pop
  out << "Rejected: the helper would print\n" << message;
  out << "At fault: " << FieldAtFault(problem, record, size) << '\n';
  return 1;
}

}  // namespace trq
