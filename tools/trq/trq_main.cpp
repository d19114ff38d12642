// trq: writes TRQ files for tests and fuzz seeds, and shows what the helper
// would make of one.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "field_table.h"
#include "run/version.h"
#include "trq/trq_record.h"
#include "trq_image.h"
#include "trq_layout.h"
#include "trq_show.h"

namespace {

constexpr const char* kUsageHead = R"(Usage:
  trq make [options] [--] FILE
                            write a TRQ file (the defaults make a valid request)
  trq show [--] FILE        list the fields as the helper does, then every field
                            of the file with whether the helper accepts it, and
                            the verdict: for a rejected file the helper's
                            message and the field at fault; FILE - is standard
                            input
  trq layout                the record's fields: "NAME OFFSET SIZE OPTION" a line
                            (OPTION: what sets it in make, or -), then "size N"
  trq make --help | trq show --help
                            the help of one command
  trq --help | --version

)";

constexpr const char* kMakeHead = R"(Usage: trq make [options] [--] FILE

Writes the TRQ file FILE: without options a request the helper accepts.

)";

constexpr const char* kFieldOptionsHead = R"(Field options of make (N: decimal, or hex as 0xHH; a negative N is allowed
where the field is signed):
)";

constexpr const char* kUsageEscapes = R"(  --escapes              read \n, \r, \xHH and \\ in every TEXT as LF, CR, the
                         byte HH and one backslash
TEXT is stored byte for byte as typed: a backslash is a backslash.

Fault options of make:
)";

constexpr const char* kUsageFaults = R"(  --size N               cut the file, or pad it with zero bytes, to N bytes
  --fill FIELD           the field's text, then 'X' to its last byte: no NUL
  --max FIELD            the field's text, then 'X' up to a NUL in its last byte
  --set OFFSET=BYTE      put BYTE at OFFSET after everything else; repeatable
)";

constexpr const char* kOptionsEnd = R"("--" ends the options: a FILE after it may start with "-".
)";

constexpr const char* kShowHead = R"(Usage: trq show [--] FILE

Lists the fields as the helper does, then every field of the file with
whether the helper accepts it, and the verdict: for a rejected file the
helper's message and the field at fault. FILE - is standard input.
)";

constexpr const char* kShowNotes = R"(
show writes the helper's listing to a terminal in UTF-8, a control byte as
its code page 437 character (ESC as a left arrow), and anywhere else as the
code page 437 bytes that the helper prints.

show reads at most one byte more than a request's 1,649: a folder, a
device, or a pipe that holds more is refused with status 2.
)";

// The exit statuses of each command, its own help's and the whole help's.
constexpr const char* kMakeStatus = R"(
Exit status of make: 0 when written; 2 for a usage error or a file that
cannot be written.
)";

constexpr const char* kShowStatus = R"(
Exit status of show: 0 when the helper would accept the file, 1 when it
would reject it; 2 for a usage error, a file that cannot be read, or one
that cannot be a request (a folder, a device, a pipe that holds more than
a request).
)";

// The help of make's options: first the field options, the fields the
// helper takes any value of, numbers first, then the texts, then the
// unused bytes; the fields it checks are fault options.
std::string MakeOptions() {
  auto lines = [](trq::FieldKind kind) {
    std::string text;
    for (const trq::FieldRow& row : trq::kFields) {
      if (row.kind != kind) continue;
      std::string option = std::string(row.option) + " " + row.value;
      std::string made = row.made == nullptr          ? "FILE as given"
                         : std::strcmp(row.value, "TEXT") == 0 ? "\"" + std::string(row.made) + "\""
                                                               : row.made;
      text += "  " + option + std::string(option.size() < 23 ? 23 - option.size() : 1, ' ') + row.help + " (" +
              made + ")\n";
    }
    return text;
  };
  using trq::FieldKind;
  return kFieldOptionsHead + lines(FieldKind::Number) + lines(FieldKind::Text) + lines(FieldKind::Unused) +
         kUsageEscapes + lines(FieldKind::Checked) + kUsageFaults + "FIELD is " + trq::TextFieldNames() +
         ".\n" + kOptionsEnd;
}

std::string Usage() { return kUsageHead + MakeOptions() + kShowNotes + kMakeStatus + kShowStatus; }

std::string MakeUsage() { return kMakeHead + MakeOptions() + kMakeStatus; }

std::string ShowUsage() { return std::string(kShowHead) + kOptionsEnd + kShowNotes + kShowStatus; }

// The helper's version as its banner shows it: major.minor.build, 2.00.009.
std::string HelperVersion() {
  char text[24];
  std::snprintf(text, sizeof text, "%d.%02d.%03d", kVersionMajor, kVersionMinor, kVersionBuild);
  return text;
}

// --help or -h: the help of the command it follows.
bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

using trq::UsageError;

long long ParseNumber(const std::string& text, long long low, long long high, const std::string& what) {
  std::size_t i = 0;
  bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  int base = 10;
  if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) throw UsageError(what + ": '" + text + "' is not a number");
  long long value = 0;
  for (; i < text.size(); ++i) {
    int digit = std::isxdigit(static_cast<unsigned char>(text[i]))
                    ? (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0'
                                                                         : std::tolower(text[i]) - 'a' + 10)
                    : 99;
    if (digit >= base) throw UsageError(what + ": '" + text + "' is not a number");
    value = value * base + digit;
    if (value > (1LL << 40)) throw UsageError(what + ": '" + text + "' is out of range");
  }
  if (negative) value = -value;
  if (value < low || value > high) {
    throw UsageError(what + ": " + text + " is out of range " + std::to_string(low) + ".." +
                     std::to_string(high));
  }
  return value;
}

// A HEX field's value: two hex digits for each of its bytes.
std::string ParseBytes(const std::string& hex, const trq::FieldRow& field) {
  std::string bytes;
  if (hex.size() != 2 * field.size) {
    throw UsageError(std::string(field.option) + " takes " + std::to_string(2 * field.size) +
                     " hex digits, not '" + hex + "'");
  }
  for (std::size_t i = 0; i < field.size; ++i) {
    bytes += static_cast<char>(ParseNumber("0x" + hex.substr(2 * i, 2), 0, 255, field.option));
  }
  return bytes;
}

// What an N option takes: an unused field one byte for all of its bytes; a
// checked number only what it can hold; any other number its width's
// values, either signed or not, and a byte's unsigned.
std::pair<long long, long long> NumberRange(const trq::FieldRow& field) {
  long long bits = field.kind == trq::FieldKind::Unused ? 8 : 8 * static_cast<long long>(field.size);
  long long high = (1LL << bits) - 1;
  if (field.kind != trq::FieldKind::Number || bits == 8) return {0, high};
  return {-(1LL << (bits - 1)), high};
}

// The row of a field option, or null.
const trq::FieldRow* FieldOption(const std::string& name) {
  for (const trq::FieldRow& row : trq::kFields) {
    if (name == row.option) return &row;
  }
  return nullptr;
}

// The options of make that take a value; --escapes is its one flag.
bool TakesValue(const std::string& name) {
  static const char* const kOthers[] = {"--size", "--fill", "--max", "--set"};
  for (const char* other : kOthers) {
    if (name == other) return true;
  }
  return FieldOption(name) != nullptr;
}

int Make(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> options;
  std::string path;
  bool escapes = false;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg.compare(0, 1, "-") != 0 || arg == "-") {
      if (!path.empty()) throw UsageError("make takes one FILE; '" + arg + "' is a second");
      path = arg;
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (IsHelp(arg)) {
      std::cout << MakeUsage();
      return 0;
    }
    if (arg == "--escapes") {
      escapes = true;
      continue;
    }
    if (arg.compare(0, 10, "--escapes=") == 0) throw UsageError("--escapes takes no value");
    std::size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    // An unknown option is named before it can take the next word as its value.
    if (!TakesValue(name)) throw UsageError("unknown option " + name);
    if (equals != std::string::npos) {
      options.emplace_back(name, arg.substr(equals + 1));
    } else {
      if (i + 1 == args.size()) throw UsageError(arg + " needs a value");
      options.emplace_back(arg, args[++i]);
    }
  }
  if (path.empty()) throw UsageError("make needs the FILE to write");

  // Every field starts as the table makes it, set as its option would set
  // it (the table's texts are as they are, never escapes); the options
  // given come after and win.
  trq::TrqFileRequest request;
  auto set_field = [&](const trq::FieldRow& field, const std::string& name, const std::string& value, bool escaped) {
    trq::FieldValue& to = request.fields[static_cast<std::size_t>(field.field)];
    if (field.kind == trq::FieldKind::Text) {
      to.bytes = escaped ? trq::DecodeEscapes(value, name) : value;
    } else if (std::strcmp(field.value, "HEX") == 0) {
      to.bytes = ParseBytes(value, field);
    } else {
      auto [low, high] = NumberRange(field);
      to.number = ParseNumber(value, low, high, name);
    }
  };
  for (const trq::FieldRow& row : trq::kFields) set_field(row, row.option, row.made ? row.made : path, false);
  for (const auto& [name, value] : options) {
    if (const trq::FieldRow* field = FieldOption(name)) {
      set_field(*field, name, value, escapes);
    } else if (name == "--size") {
      request.size = static_cast<std::size_t>(ParseNumber(value, 0, 1 << 20, name));
    } else if (name == "--fill") {
      request.fields[trq::TextFieldIndex(value)].fill = true;
    } else if (name == "--max") {
      request.fields[trq::TextFieldIndex(value)].max = true;
    } else if (name == "--set") {
      std::size_t equals = value.find('=');
      if (equals == std::string::npos) throw UsageError("--set takes OFFSET=BYTE, not '" + value + "'");
      request.pokes.emplace_back(
          static_cast<std::size_t>(ParseNumber(value.substr(0, equals), 0, 1 << 20, "--set offset")),
          static_cast<unsigned char>(ParseNumber(value.substr(equals + 1), 0, 255, "--set byte")));
    } else {
      throw UsageError("unknown option " + name);
    }
  }

  std::vector<unsigned char> file = trq::BuildTrqFile(request);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) {
    std::cerr << "trq: cannot write '" << path << "': " << std::strerror(errno) << '\n';
    return 2;
  }
  return 0;
}

int CannotShow(const std::string& name, const std::string& why) {
  std::cerr << "trq: cannot show " << name << ": " << why << '\n';
  return 2;
}

// Reads at most one byte more than a request holds, whatever the file is:
// a regular file's size comes from the file system, a pipe's from what it
// gave, and a device or a folder is refused before any read. FILE - is
// standard input, under the same rules.
int Show(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  bool options_end = false;
  for (const std::string& arg : args) {
    if (options_end || arg.compare(0, 1, "-") != 0 || arg == "-") {
      files.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (IsHelp(arg)) {
      std::cout << ShowUsage();
      return 0;
    } else {
      throw UsageError("unknown option " + arg.substr(0, arg.find('=')));
    }
  }
  if (files.size() != 1) throw UsageError("show takes one FILE");
  const std::string& path = files[0];
  bool standard_input = path == "-";
  // The helper's messages name the file as it was given; standard input
  // has no name of its own.
  std::string shown_path = standard_input ? "(standard input)" : path;
  std::string name = standard_input ? "standard input" : "'" + path + "'";
  int fd = standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CannotShow(name, std::strerror(errno));
  auto done = [&] {
    if (!standard_input) close(fd);
  };
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int error = errno;
    done();
    return CannotShow(name, std::strerror(error));
  }
  if (S_ISDIR(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    done();
    return CannotShow(name, S_ISDIR(st.st_mode) ? "it is a folder" : "it is a device, not a file");
  }
  std::vector<unsigned char> file(kTrqFileSize + 1);
  std::size_t got = 0;
  while (got < file.size()) {
    ssize_t n = read(fd, file.data() + got, file.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      done();
      return CannotShow(name, std::strerror(error));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  done();
  file.resize(got);
  std::size_t size = got;
  if (S_ISREG(st.st_mode) && got > kTrqFileSize) {
    size = std::max(got, static_cast<std::size_t>(st.st_size));
  } else if (got > kTrqFileSize) {
    return CannotShow(name, "it holds more than the " + std::to_string(kTrqFileSize) +
                                " bytes of a request");
  }
  // The listing's texts are the helper's code page 437: a terminal gets
  // them as UTF-8, anything else the bytes as they are.
  int status = trq::ShowTrqFile(file, size, shown_path, std::cout, isatty(STDOUT_FILENO) == 1);
  std::cout.flush();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command;
  try {
    if (args.empty()) throw UsageError("no command given");
    command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
      std::cout << Usage();
      return 0;
    }
    if (command == "--version") {
      std::cout << "trq " TARN_TOOLS_VERSION " (TARNDOS " << HelperVersion() << ")\n";
      return 0;
    }
    if (command == "make") return Make(args);
    if (command == "show") return Show(args);
    if (command == "layout" && args.empty()) {
      trq::PrintLayout(std::cout);
      return 0;
    }
    throw UsageError("unknown command '" + command + "'");
  } catch (const UsageError& error) {
    std::cerr << "trq: " << error.what() << '\n'
              << (command == "make" || command == "show" ? "(trq " + command + " --help lists its options)\n"
                                                         : "(trq --help lists the commands and options)\n");
    return 2;
  }
}
