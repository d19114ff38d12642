#include "trq_show.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "main/listing.h"
#include "trq/check_trq.h"
#include "trq/trq_record.h"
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

// The checks behind each verdict are the helper's (check_trq); these say in
// words which field fails and why.
std::string SignatureFault(const TrqRecord& record) {
  for (unsigned i = 0; i < sizeof kTrqSignature; ++i) {
    if (record.Signature[i] != kTrqSignature[i]) {
      return "byte " + std::to_string(i) + " is " + Hex(record.Signature[i]) + ", not " + Hex(kTrqSignature[i]);
    }
  }
  return "";
}

std::string DataLengthFault(const TrqRecord& record) {
  unsigned long length = TrqDataLength(record.Signature);
  return length == kTrqDataLength ? "" : std::to_string(length) + ", not " + std::to_string(kTrqDataLength);
}

std::string SizeFault(std::size_t size) {
  return size == kTrqFileSize ? ""
                              : std::to_string(size) + " bytes, not " + std::to_string(kTrqFileSize);
}

std::string TextFault(const unsigned char* record, const TextField& field) {
  return std::memchr(record + field.offset, 0, field.size)
             ? ""
             : "no NUL in its " + std::to_string(field.size) + " bytes";
}

// The record's names of kTextFields, in the same order.
const char* const kTextFieldNames[6] = {"CommandString", "TargetDirectory", "CommandProcessor",
                                        "TrqFile", "BatchFile", "OutputFile"};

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

void ListFields(std::ostream& out, const TrqRecord& record, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  auto past = [size](std::size_t offset, std::size_t width) { return offset + width > size; };
  out << "Fields (offset, name, value, verdict; texts as trq make --escapes reads them):\n";
  FieldLine(out, 0, "Signature", HexBytes(record.Signature, 8),
            Verdict(true, SignatureFault(record), past(0, 8)));
  FieldLine(out, 8, "DataFormat", std::to_string(record.DataFormat), Verdict(false, "", past(8, 1)));
  FieldLine(out, 9, "DataLength", std::to_string(TrqDataLength(record.Signature)),
            Verdict(true, DataLengthFault(record), past(9, 4)));
  bool same = std::all_of(record.HeaderTail, record.HeaderTail + 64,
                          [&](unsigned char b) { return b == record.HeaderTail[0]; });
  FieldLine(out, 13, "HeaderTail",
            same ? "64 bytes of " + Hex(record.HeaderTail[0]) : HexBytes(record.HeaderTail, 64),
            Verdict(false, "", past(13, 64)));
  FieldLine(out, 77, "SystemType", std::to_string(record.SystemType), Verdict(false, "", past(77, 2)));
  FieldLine(out, 79, "SystemUI", std::to_string(record.SystemUI), Verdict(false, "", past(79, 2)));
  FieldLine(out, 81, "OperatingMode", std::to_string(record.OperatingMode), Verdict(false, "", past(81, 4)));
  FieldLine(out, 85, "ShowData",
            std::to_string(record.ShowData) + (record.ShowData ? " (listing and pauses)" : " (no listing)"),
            Verdict(false, "", past(85, 2)));
  for (std::size_t i = 0; i < 6; ++i) {
    const TextField& field = kTextFields[i];
    std::string_view text = Text(reinterpret_cast<const char*>(bytes + field.offset), field.size);
    FieldLine(out, field.offset, kTextFieldNames[i], "\"" + EncodeEscapes(text) + "\" (" + std::to_string(text.size()) + " bytes)",
              Verdict(true, TextFault(bytes, field), past(field.offset, field.size)));
  }
  out << "     File size: " << size << " bytes  [" << Verdict(true, SizeFault(size), false) << "]\n";
}

// The field the helper's verdict rests on, in words.
std::string FieldAtFault(TrqProblem problem, const TrqRecord& record, std::size_t size) {
  switch (problem) {
    case kTrqHeaderUnreadable:
      return "the file: " + std::to_string(size) + " bytes, fewer than the header's " +
             std::to_string(kTrqHeaderSize);
    case kTrqBadSignature:
      return "Signature: " + SignatureFault(record);
    case kTrqWrongSize:
      if (!DataLengthFault(record).empty()) return "DataLength: " + DataLengthFault(record);
      return "the file's size: " + SizeFault(size);
    case kTrqUnterminatedField:
      for (std::size_t i = 0; i < 6; ++i) {
        std::string fault = TextFault(reinterpret_cast<const unsigned char*>(&record), kTextFields[i]);
        if (!fault.empty()) return std::string(kTextFieldNames[i]) + ": " + fault;
      }
      break;
    default:
      break;
  }
  return "";
}

}  // namespace

int ShowTrqFile(const std::vector<unsigned char>& file, std::size_t size, const std::string& path,
                std::ostream& out) {
  // A short file is listed as if zero bytes followed it.
  TrqRecord record;
  std::memset(&record, 0, sizeof record);
  if (!file.empty()) std::memcpy(&record, file.data(), std::min(file.size(), sizeof record));

  out << "TRQ File Data:\n\n";
#define NUMBER_LINE(label, field) Line(out, label, static_cast<long>(record.field));
#define TEXT_LINE(label, field) Line(out, label, Text(record.field, sizeof record.field));
  LISTING_LINES(NUMBER_LINE, TEXT_LINE)
#undef NUMBER_LINE
#undef TEXT_LINE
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
