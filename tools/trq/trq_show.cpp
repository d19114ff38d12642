#include "trq_show.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "trq/check_trq.h"
#include "trq/trq_record.h"

namespace trq {

namespace {

// A text as the helper prints it: up to its NUL, but never past its field,
// so an unterminated field does not run into the next one.
std::string_view Text(const char* field, std::size_t size) {
  const void* nul = std::memchr(field, 0, size);
  return {field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size};
}

void Line(std::ostream& out, const char* label, std::string_view value) {
  std::string padded(label);
  padded.resize(23, ' ');
  out << "     " << padded << ": " << value << '\n';
}

void Line(std::ostream& out, const char* label, long value) { Line(out, label, std::to_string(value)); }

}  // namespace

int ShowTrqFile(const std::vector<unsigned char>& file, const std::string& path, std::ostream& out) {
  // A short file is listed as if zero bytes followed it.
  TrqRecord record;
  std::memset(&record, 0, sizeof record);
  if (!file.empty()) std::memcpy(&record, file.data(), std::min(file.size(), sizeof record));

  out << "TRQ File Data:\n\n";
  Line(out, "Data Format", static_cast<long>(record.DataFormat));
  Line(out, "System Type", static_cast<long>(record.SystemType));
  Line(out, "System UI", static_cast<long>(record.SystemUI));
  Line(out, "Operating Mode", static_cast<long>(record.OperatingMode));
  Line(out, "Target Directory", Text(record.TargetDirectory, sizeof record.TargetDirectory));
  Line(out, "Command Processor", Text(record.CommandProcessor, sizeof record.CommandProcessor));
  Line(out, "Command String", Text(record.CommandString, sizeof record.CommandString));
  Line(out, "TRQ File", Text(record.TrqFile, sizeof record.TrqFile));
  Line(out, "Output File", Text(record.OutputFile, sizeof record.OutputFile));
  Line(out, "Batch File", Text(record.BatchFile, sizeof record.BatchFile));
  out << '\n';
  if (file.size() < sizeof record) {
    out << "(The file has " << file.size() << " bytes of " << sizeof record
        << "; the rest is listed as zero.)\n";
  }

  TrqProblem problem = CheckTrqImage(file.data(), static_cast<long>(file.size()));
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
  return 1;
}

}  // namespace trq
