#include "trq_layout.h"

#include <stddef.h>

#include "trq/trq_record.h"

namespace trq {

namespace {

struct Field {
  const char* name;
  size_t offset;
  size_t size;
  const char* option;
};

#define TRQ_FIELD(name, option) {#name, offsetof(TrqRecord, name), sizeof(TrqRecord::name), option}

constexpr Field kFields[] = {
    TRQ_FIELD(Signature, "--signature"),        TRQ_FIELD(DataFormat, "--format"),
    TRQ_FIELD(DataLength, "--data-length"),     TRQ_FIELD(HeaderTail, "--header-tail-byte"),
    TRQ_FIELD(SystemType, "--system-type"),     TRQ_FIELD(SystemUI, "--system-ui"),
    TRQ_FIELD(OperatingMode, "--operating-mode"), TRQ_FIELD(ShowData, "--show-data"),
    TRQ_FIELD(CommandString, "--command"),      TRQ_FIELD(TargetDirectory, "--dir"),
    TRQ_FIELD(CommandProcessor, "--processor"), TRQ_FIELD(TrqFile, "--trq-file"),
    TRQ_FIELD(BatchFile, "--batch"),            TRQ_FIELD(OutputFile, "--output"),
};

#undef TRQ_FIELD

}  // namespace

void PrintLayout(std::ostream& out) {
  for (const Field& field : kFields) {
    out << field.name << ' ' << field.offset << ' ' << field.size << ' ' << field.option << '\n';
  }
  out << "size " << sizeof(TrqRecord) << '\n';
}

}  // namespace trq
