// The trq tool: the files `trq make` writes and what `trq show` says of them.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "run/version.h"
#include "support/trq_files.h"
#include "trq/trq_record.h"

namespace trq_test {
namespace {

using TrqToolTest = TrqTest;

std::string Field(const std::vector<unsigned char>& file, std::size_t offset, std::size_t size) {
  return std::string(file.begin() + offset, file.begin() + offset + size);
}

TEST_F(TrqToolTest, DefaultFileIsAcceptedAndListedAsTheHelperDoes) {
  std::string path = MakeTrq("default.trq", {});
  ProgramResult shown = RunProgram(TRQ_TOOL_PATH, {"show", path});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out,
            "TRQ File Data:\n"
            "\n"
            "     Data Format            : 1\n"
            "     System Type            : 0\n"
            "     System UI              : 0\n"
            "     Operating Mode         : 0\n"
            "     Target Directory       : C:\\\n"
            "     Command Processor      : Z:\\COMMAND.COM\n"
            "     Command String         : ECHO hello\n"
            "     TRQ File               : " + path + "\n"
            "     Output File            : C:\\TARN.OUT\n"
            "     Batch File             : C:\\TARN.BAT\n"
            "\n"
            "Fields (offset, name, value, verdict; texts as trq make --escapes reads them):\n"
            "        0  Signature         54 61 52 6E 43 6D A7 B1  [accepted]\n"
            "        8  DataFormat        1  [any value]\n"
            "        9  DataLength        1572  [accepted]\n"
            "       13  HeaderTail        64 bytes of 00  [any value]\n"
            "       77  SystemType        0  [any value]\n"
            "       79  SystemUI          0  [any value]\n"
            "       81  OperatingMode     0  [any value]\n"
            "       85  ShowData          0 (no listing)  [any value]\n"
            "       87  CommandString     \"ECHO hello\" (10 bytes)  [accepted]\n"
            "      344  TargetDirectory   \"C:\\\\\" (3 bytes)  [accepted]\n"
            "      605  CommandProcessor  \"Z:\\\\COMMAND.COM\" (14 bytes)  [accepted]\n"
            "      866  TrqFile           \"" + path + "\" (" + std::to_string(path.size()) + " bytes)  [accepted]\n"
            "     1127  BatchFile         \"C:\\\\TARN.BAT\" (11 bytes)  [accepted]\n"
            "     1388  OutputFile        \"C:\\\\TARN.OUT\" (11 bytes)  [accepted]\n"
            "     File size: 1649 bytes  [accepted]\n"
            "\n"
            "Accepted: the helper would run this request.\n");
}

// For each fault the field list marks the field, and the verdict names it
// after the helper's message.
TEST_F(TrqToolTest, ShowNamesTheFieldAtFault) {
  struct Case {
    std::vector<std::string> make;
    std::string field_line;  // a line of the field list, or part of one
    std::string at_fault;
  };
  const Case cases[] = {
      {{"--size", "50"}, "File size: 50 bytes  [rejected: 50 bytes, not 1649]",
       "the file: 50 bytes, fewer than the header's 77"},
      {{"--set", "6=0x87"}, "Signature         54 61 52 6E 43 6D 87 B1  [rejected: byte 6 is 87, not A7]",
       "Signature: byte 6 is 87, not A7"},
      {{"--data-length", "67108", "--size", "67185"}, "DataLength        67108  [rejected: 67108, not 1572]",
       "DataLength: 67108, not 1572"},
      {{"--size", "1650"}, "File size: 1650 bytes  [rejected: 1650 bytes, not 1649]",
       "the file's size: 1650 bytes, not 1649"},
      {{"--fill", "batch", "--fill", "output"}, "(261 bytes)  [rejected: no NUL in its 261 bytes]",
       "BatchFile: no NUL in its 261 bytes"},
      {{"--size", "1000"}, "OutputFile        \"\" (0 bytes)  [past the end of the file]",
       "the file's size: 1000 bytes, not 1649"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.at_fault);
    ProgramResult shown = RunProgram(TRQ_TOOL_PATH, {"show", MakeTrq("fault.trq", row.make)});
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.out.find(row.field_line), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\nAt fault: " + row.at_fault + "\n"), std::string::npos) << shown.out;
  }
}

// Integers at their field's width and signedness; values above the signed
// range are stored as their bit pattern.
TEST_F(TrqToolTest, ShowListsNumbersAtTheirWidthAndSign) {
  struct Case {
    std::vector<std::string> make;
    std::string line;
  };
  const Case cases[] = {
      {{"--format", "255"}, "     Data Format            : 255\n"},
      {{"--system-type", "-1"}, "     System Type            : -1\n"},
      {{"--system-type", "0xFFFF"}, "     System Type            : -1\n"},
      {{"--system-ui", "-32768"}, "     System UI              : -32768\n"},
      {{"--system-ui", "32767"}, "     System UI              : 32767\n"},
      {{"--operating-mode", "-2147483648"}, "     Operating Mode         : -2147483648\n"},
      {{"--operating-mode", "0xFFFFFFFF"}, "     Operating Mode         : -1\n"},
      {{"--show-data", "256"}, "       85  ShowData          256 (listing and pauses)  [any value]\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.line);
    ProgramResult shown = RunProgram(TRQ_TOOL_PATH, {"show", MakeTrq("n.trq", row.make)});
    EXPECT_NE(shown.out.find(row.line), std::string::npos) << shown.out;
  }
}

// Text is stored as typed: a backslash is one byte, whatever follows it.
TEST_F(TrqToolTest, MakeStoresTextLiterally) {
  struct Case {
    std::string typed;
    std::string stored;
  };
  const Case cases[] = {
      {"C:\\new", "C:\\new"},
      {"C:\\xAB", "C:\\xAB"},
      {"\\\\", "\\\\"},
      {"A\nB\x82", "A\nB\x82"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.typed);
    std::vector<unsigned char> file = ReadBytes(MakeTrq("literal.trq", {"--dir", row.typed}));
    EXPECT_EQ(Field(file, offsetof(TrqRecord, TargetDirectory), row.stored.size() + 1),
              row.stored + std::string(1, '\0'));
  }
}

// With --escapes each text option lands in its own field, escapes decoded,
// NUL after; --escapes may come after the texts it applies to.
TEST_F(TrqToolTest, MakeWritesEscapedTextsAsRawBytesInTheirFields) {
  std::string path = MakeTrq("texts.trq", {"--command", "A\\r\\nB\\x1a\\\\\\xfF", "--dir", "D\\x00E",
                                           "--processor", "P", "--trq-file", "T", "--batch", "B",
                                           "--output", "O=1", "--escapes"});
  std::vector<unsigned char> file = ReadBytes(path);
  ASSERT_EQ(file.size(), kTrqFileSize);
  EXPECT_EQ(Field(file, offsetof(TrqRecord, CommandString), 8), std::string("A\r\nB\x1a\\\xff\0", 8));
  EXPECT_EQ(Field(file, offsetof(TrqRecord, TargetDirectory), 4), std::string("D\0E\0", 4));
  EXPECT_EQ(Field(file, offsetof(TrqRecord, CommandProcessor), 2), std::string("P\0", 2));
  EXPECT_EQ(Field(file, offsetof(TrqRecord, TrqFile), 2), std::string("T\0", 2));
  EXPECT_EQ(Field(file, offsetof(TrqRecord, BatchFile), 2), std::string("B\0", 2));
  EXPECT_EQ(Field(file, offsetof(TrqRecord, OutputFile), 4), std::string("O=1\0", 4));
}

// What show lists of a text, every byte from 1 to 255, make --escapes
// reads back as the same bytes: the encoder and the decoder agree.
TEST_F(TrqToolTest, ShowListsTextsAsMakeEscapesReadsThem) {
  std::vector<std::string> args = {"--command", ""};
  std::string bytes;
  for (unsigned c = 1; c < 256; ++c) {
    bytes += static_cast<char>(c);
    args.push_back("--set");
    args.push_back(std::to_string(offsetof(TrqRecord, CommandString) + c - 1) + "=" + std::to_string(c));
  }
  ProgramResult shown = RunProgram(TRQ_TOOL_PATH, {"show", MakeTrq("all.trq", args)});
  std::size_t at = shown.out.find("CommandString");
  ASSERT_NE(at, std::string::npos);
  std::size_t open = shown.out.find('"', at), close = shown.out.find("\" (", open);
  ASSERT_NE(close, std::string::npos);
  std::string again = MakeTrq("again.trq", {"--escapes", "--command", shown.out.substr(open + 1, close - open - 1)});
  EXPECT_EQ(Field(ReadBytes(again), offsetof(TrqRecord, CommandString), 256), bytes + std::string(1, '\0'));
}

TEST_F(TrqToolTest, MaxAndFillFieldsEndWhereTheyShould) {
  std::vector<unsigned char> max = ReadBytes(MakeTrq("max.trq", {"--max", "batch", "--batch", "C:\\"}));
  std::string batch = Field(max, offsetof(TrqRecord, BatchFile), kPathFieldSize);
  EXPECT_EQ(batch, "C:\\" + std::string(kPathFieldSize - 4, 'X') + std::string(1, '\0'));

  // A text longer than the field is cut to it, and the next field is intact.
  std::string long_command(300, 'L');
  std::string path = MakeTrq("fill.trq", {"--fill", "command", "--command", long_command});
  std::vector<unsigned char> fill = ReadBytes(path);
  EXPECT_EQ(Field(fill, offsetof(TrqRecord, CommandString), kCommandStringSize),
            std::string(kCommandStringSize, 'L'));
  EXPECT_EQ(Field(fill, offsetof(TrqRecord, TargetDirectory), 4), std::string("C:\\\0", 4));
  // show never lists a text past its field.
  ProgramResult shown = RunProgram(TRQ_TOOL_PATH, {"show", path});
  EXPECT_NE(shown.out.find(": " + std::string(kCommandStringSize, 'L') + "\n"), std::string::npos);
}

TEST_F(TrqToolTest, FaultOptionsChangeHeaderAndSize) {
  std::vector<unsigned char> file =
      ReadBytes(MakeTrq("f.trq", {"--signature", "0123456789abcdEF", "--data-length", "0x01020304",
                                  "--header-tail-byte", "0x5A", "--size", "1700", "--set", "1699=7"}));
  ASSERT_EQ(file.size(), 1700u);
  EXPECT_EQ(Field(file, 0, 13), std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x04\x03\x02\x01", 13));
  EXPECT_EQ(Field(file, 13, 64), std::string(64, 'Z'));
  EXPECT_EQ(Field(file, kTrqFileSize, 51), std::string(50, '\0') + "\x07");
}

// A short file is still listed, its missing bytes as zero, before the verdict.
TEST_F(TrqToolTest, ShowListsAShortFile) {
  std::string path = MakeTrq("short.trq", {"--size", "80"});
  ProgramResult shown = RunProgram(TRQ_TOOL_PATH, {"show", path});
  EXPECT_EQ(shown.status, 1);
  EXPECT_NE(shown.out.find("     Command String         : \n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("System Error : TRQ file '" + path + "' is the wrong size\n"),
            std::string::npos);
}

TEST_F(TrqToolTest, UsageErrorsExitWithStatus2AndSayWhy) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  std::string file = Path("u.trq");
  const Case cases[] = {
      {{}, "no command given"},
      {{"frob"}, "unknown command 'frob'"},
      {{"make"}, "make needs the FILE"},
      {{"make", file, "other.trq"}, "second"},
      {{"make", "--colour", "red", file}, "unknown option --colour"},
      {{"make", "--bogus", file}, "unknown option --bogus"},
      {{"make", "--bogus=1", file}, "unknown option --bogus"},
      {{"make", file, "--command"}, "--command needs a value"},
      {{"make", "--format", "256", file}, "--format: 256 is out of range 0..255"},
      {{"make", "--system-type", "65536", file}, "out of range"},
      {{"make", "--show-data", "-32769", file}, "out of range"},
      {{"make", "--escapes=1", file}, "--escapes takes no value"},
      {{"make", "--size", "12a", file}, "not a number"},
      {{"make", "--escapes", "--batch", "C:\\TARN.BAT", file}, "unknown escape"},
      {{"make", "--command", "\\x4", "--escapes", file}, "unknown escape"},
      {{"make", "--signature", "5461526e436d", file}, "16 hex digits"},
      {{"make", "--signature", "5461526e436da7zz", file}, "not a number"},
      {{"make", "--fill", "cmd", file}, "unknown text field 'cmd'"},
      {{"make", "--command", std::string(257, 'A'), file},
       "--command text is 257 bytes; the field holds 256 and a NUL"},
      {{"make", "--dir", std::string(261, 'A'), file}, "--dir text is 261 bytes; the field holds 260"},
      {{"make", "--max", "dir", "--fill", "dir", file}, "--fill and --max both name dir"},
      {{"make", "--size", "100", "--set", "100=1", file}, "past the end of the 100-byte file"},
      {{"make", "--set", "5", file}, "OFFSET=BYTE"},
      {{"show"}, "show takes one FILE"},
      {{"show", file, file}, "show takes one FILE"},
      {{"show", "--bogus", file}, "unknown option --bogus"},
      {{"show", "--", "--help"}, "cannot show '--help'"},
      {{"show", Path("missing.trq")}, "cannot show"},
      {{"show", Path("")}, "it is a folder"},
      {{"show", "/dev/zero"}, "it is a device"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.error);
    ProgramResult run = RunProgram(TRQ_TOOL_PATH, row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(row.error), std::string::npos) << run.err;
  }
  // A refused request leaves no file behind.
  EXPECT_TRUE(ReadBytes(file).empty());
}

// "--" ends the options, so a file name may start with "-".
TEST_F(TrqToolTest, MakeTakesAFileAfterDoubleDash) {
  std::string dir = Path("");
  ProgramResult made = RunProgram(TRQ_TOOL_PATH, {"make", "--command", "VER", "--", dir + "-x.trq"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(ReadBytes(dir + "-x.trq").size(), kTrqFileSize);
}

// show reads a pipe only as far as one byte past a request: a request
// through a pipe is shown, a longer stream refused, neither read to its end.
TEST_F(TrqToolTest, ShowReadsAPipeNoFurtherThanARequest) {
  std::vector<unsigned char> request = ReadBytes(MakeTrq("p.trq", {}));
  struct Case {
    std::vector<unsigned char> bytes;
    bool endless;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {request, false, 0, ""},
      {std::vector<unsigned char>(kTrqFileSize + 1, 'A'), true, 2, "holds more than the 1649 bytes"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.status);
    std::string fifo = Path("pipe");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t writer = fork();
    if (writer == 0) {
      int fd = open(fifo.c_str(), O_WRONLY);
      // An endless writer goes on until the reader has gone.
      do {
        if (write(fd, row.bytes.data(), row.bytes.size()) < 0) _exit(0);
      } while (row.endless);
      _exit(0);
    }
    ProgramResult shown = RunProgram(TRQ_TOOL_PATH, {"show", fifo});
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_EQ(shown.status, row.status);
    EXPECT_NE(shown.err.find(row.err), std::string::npos) << shown.err;
  }
}

// What trq writes to standard output when that is a terminal: a
// pseudo-terminal in raw mode, so that the bytes arrive as written.
std::string RunOnTerminal(const std::vector<std::string>& args) {
  int master = -1, slave = -1;
  struct termios mode;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || tcgetattr(slave, &mode) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return "";
  }
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  std::vector<char*> argv = {const_cast<char*>(TRQ_TOOL_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (dup2(slave, 1) < 0) _exit(127);
    execv(TRQ_TOOL_PATH, argv.data());
    _exit(127);
  }
  close(slave);
  // The terminal's reads end (EIO) once the child has gone.
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  waitpid(child, nullptr, 0);
  return out;
}

// A terminal gets the listing in UTF-8, each byte of a text as the DOS
// screen shows it: a control byte as its picture, never as a control that
// moves the cursor or starts an escape sequence. Anywhere else it is the
// record's bytes, as the helper prints them.
TEST_F(TrqToolTest, ShowListsControlBytesAsTheirPicturesOnATerminal) {
  struct Case {
    std::string command;  // as make --escapes reads it
    std::string terminal;
    std::string bytes;
  };
  const Case cases[] = {
      {"\\x1b[2J\\x1b[31mred", "\u2190[2J\u2190[31mred", "\x1b[2J\x1b[31mred"},
      {"\\x01\\x02\\x7f", "\u263A\u263B\u2302", "\x01\x02\x7f"},
      {"A\\rB\\nC\\x09D\\x08", "A\u266AB\u25D9C\u25CBD\u25D8", "A\rB\nC\tD\b"},
      {"\\x1f \\x82\\xb0\\xff", "\u25BC \u00E9\u2591\u00A0", "\x1f \x82\xb0\xff"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.bytes);
    std::string path = MakeTrq("c.trq", {"--escapes", "--command", row.command});
    std::string line = "     Command String         : ";
    std::string shown = RunOnTerminal({"show", path});
    EXPECT_NE(shown.find("\n" + line + row.terminal + "\n"), std::string::npos) << shown;
    std::string listed = RunProgram(TRQ_TOOL_PATH, {"show", path}).out;
    EXPECT_NE(listed.find("\n" + line + row.bytes + "\n"), std::string::npos) << listed;
  }
}

// show - reads the request from standard input, by the same rules as a
// file; the helper's message names it "(standard input)".
TEST_F(TrqToolTest, ShowReadsStandardInput) {
  std::string path = MakeTrq("in.trq", {});
  std::vector<unsigned char> request = ReadBytes(path);
  std::string bytes(request.begin(), request.end());
  struct Case {
    std::string input;
    int status;
    std::string verdict;
  };
  const Case cases[] = {
      {bytes, 0, "\nAccepted: the helper would run this request.\n"},
      {bytes.substr(0, 100), 1,
       "System Error : TRQ file '(standard input)' is the wrong size\n"
       "At fault: the file's size: 100 bytes, not 1649\n"},
      {bytes + bytes, 1, "At fault: the file's size: 3298 bytes, not 1649\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.input.size());
    ProgramResult shown = RunProgram(TRQ_TOOL_PATH, {"show", "-"}, row.input);
    EXPECT_EQ(shown.status, row.status) << shown.err;
    EXPECT_NE(shown.out.find(row.verdict), std::string::npos) << shown.out;
  }
  // A request is listed as from its file.
  EXPECT_EQ(RunProgram(TRQ_TOOL_PATH, {"show", "-"}, bytes).out, RunProgram(TRQ_TOOL_PATH, {"show", path}).out);
}

// Each command's --help is its own; --help comes before any other work, so
// make writes no file.
TEST_F(TrqToolTest, HelpOfEachCommand) {
  std::string file = Path("h.trq");
  struct Case {
    std::vector<std::string> args;
    std::string has;
    std::string lacks;
  };
  const Case cases[] = {
      {{"--help"}, "  trq show [--] FILE ", "Usage: trq make"},
      {{"--help"}, "  trq make [options] [--] FILE\n", "Usage: trq show"},
      {{"make", "--help"}, "Usage: trq make [options] [--] FILE\n", "trq show"},
      {{"make", "--command", "VER", file, "-h"}, "\n  --command TEXT ", "standard input"},
      {{"show", "--help"}, "Usage: trq show [--] FILE\n", "--command"},
      {{"show", file, "-h"}, "FILE - is standard input", "Usage: trq make"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.args[0] + " " + row.has);
    ProgramResult help = RunProgram(TRQ_TOOL_PATH, row.args);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find(row.has), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find(row.lacks), std::string::npos) << help.out;
  }
  EXPECT_TRUE(ReadBytes(file).empty());
}

// trq's own version, then the helper's as its banner shows it.
TEST_F(TrqToolTest, VersionNamesTheHelpersToo) {
  char helper[32];
  std::snprintf(helper, sizeof helper, " (TARNDOS %d.%02d.%03d)\n", kVersionMajor, kVersionMinor, kVersionBuild);
  ProgramResult version = RunProgram(TRQ_TOOL_PATH, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.compare(0, 4, "trq "), 0) << version.out;
  ASSERT_GT(version.out.size(), std::string(helper).size());
  EXPECT_EQ(version.out.substr(version.out.size() - std::string(helper).size()), helper);
}

}  // namespace
}  // namespace trq_test
