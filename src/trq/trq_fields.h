// The TRQ record's fields, one row each in file order. A row holds all that
// the helper and the trq tool know of its field: the record and its layout
// checks (trq_record.h), the helper's listing (trq_listing.h), and trq's
// make options, help, layout and show lines are all made from these rows.
//
// TRQ_FIELDS(FIELD, ...) expands, for each row,
//   FIELD(name, offset, type, extent, kind, line, label, option, value, help, made, ...)
// with the extra arguments passed on last:
//   name, offset    the field as the record spells it, and where it starts
//   type, extent    its declaration in the record (no extent: a number)
//   kind            Checked: the helper turns away any value but its own;
//                   Number: any value, shown at the field's width and sign;
//                   Text: NUL-terminated, checked for its NUL;
//                   Unused: bytes the helper never reads
//   line, label     its line in the helper's "TRQ File Data:" listing and the
//                   label there, padded to its column (none: not listed)
//   option, value   the trq make option that sets it and what it takes
//   help            the option's line in trq --help
//   made            what trq make writes when no option sets it, spelled as
//                   the option takes it; kMadeAsFile: the FILE it writes.
//                   A Checked field's is the one value the helper accepts.
#pragma once

constexpr unsigned kCommandStringSize = 257;
constexpr unsigned kPathFieldSize = 261;
constexpr const char* kMadeAsFile = nullptr;

// clang-format off
#define TRQ_FIELDS(FIELD, ...) \
  FIELD(Signature,          0, unsigned char,  [8],                  Checked, ,   "",                        "--signature",        "HEX",  "the 8 signature bytes as 16 hex digits", "5461526E436DA7B1", __VA_ARGS__) \
  FIELD(DataFormat,         8, unsigned char,  ,                     Number,  1,  "Data Format            ", "--format",           "N",    "DataFormat, 0..255", "1", __VA_ARGS__) \
  FIELD(DataLength,         9, unsigned char,  [4],                  Checked, ,   "",                        "--data-length",      "N",    "DataLength, 32-bit", "1572", __VA_ARGS__) \
  FIELD(HeaderTail,        13, unsigned char,  [64],                 Unused,  ,   "",                        "--header-tail-byte", "N",    "every byte of the 64-byte header tail", "0", __VA_ARGS__) \
  FIELD(SystemType,        77, short,          ,                     Number,  2,  "System Type            ", "--system-type",      "N",    "SystemType, 16-bit", "0", __VA_ARGS__) \
  FIELD(SystemUI,          79, short,          ,                     Number,  3,  "System UI              ", "--system-ui",        "N",    "SystemUI, 16-bit", "0", __VA_ARGS__) \
  FIELD(OperatingMode,     81, int,            ,                     Number,  4,  "Operating Mode         ", "--operating-mode",   "N",    "OperatingMode, 32-bit", "0", __VA_ARGS__) \
  FIELD(ShowData,          85, unsigned short, ,                     Number,  ,   "",                        "--show-data",        "N",    "ShowData, 16-bit; any value but 0 lists the request", "0", __VA_ARGS__) \
  FIELD(CommandString,     87, char,           [kCommandStringSize], Text,    7,  "Command String         ", "--command",          "TEXT", "CommandString, up to 256 bytes", "ECHO hello", __VA_ARGS__) \
  FIELD(TargetDirectory,  344, char,           [kPathFieldSize],     Text,    5,  "Target Directory       ", "--dir",              "TEXT", "TargetDirectory, up to 260 bytes", "C:\\", __VA_ARGS__) \
  FIELD(CommandProcessor, 605, char,           [kPathFieldSize],     Text,    6,  "Command Processor      ", "--processor",        "TEXT", "CommandProcessor", "Z:\\COMMAND.COM", __VA_ARGS__) \
  FIELD(TrqFile,          866, char,           [kPathFieldSize],     Text,    8,  "TRQ File               ", "--trq-file",         "TEXT", "TrqFile", kMadeAsFile, __VA_ARGS__) \
  FIELD(BatchFile,       1127, char,           [kPathFieldSize],     Text,    10, "Batch File             ", "--batch",            "TEXT", "BatchFile", "C:\\TARN.BAT", __VA_ARGS__) \
  FIELD(OutputFile,      1388, char,           [kPathFieldSize],     Text,    9,  "Output File            ", "--output",           "TEXT", "OutputFile", "C:\\TARN.OUT", __VA_ARGS__)
// clang-format on
