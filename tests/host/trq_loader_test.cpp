// The helper's TRQ loader: every rejection as the editor's DOS window shows
// it, and accepted files loaded byte for byte.
#include <cstring>
#include <string>
#include <vector>

#include "support/trq_files.h"
#include "trq/check_trq.h"
#include "trq/load_trq_file.h"

#include "dos/dos.h"

namespace trq_test {
namespace {

struct Rejection {
  std::string name;
  std::vector<std::string> make;  // trq make options for the file
  const char* message;            // the helper's line; @ stands for the path
  TrqProblem problem;
};

std::string SignatureByteChanged(int i) {
  // Bit 5 flipped: a letter of the wrong case, or a near miss of A7 / B1.
  return std::to_string(i) + "=" + std::to_string(kTrqSignature[i] ^ 0x20);
}

std::vector<Rejection> Rejections() {
  const char* header = "System Error : Unable to read TRQ file '@' header\n";
  const char* signature = "System Error : TRQ file '@' has an invalid signature\n";
  const char* size = "System Error : TRQ file '@' is the wrong size\n";
  const char* unterminated = "System Error : TRQ file '@' has an unterminated text field\n";
  std::vector<Rejection> cases = {
      {"empty file", {"--size", "0"}, header, kTrqHeaderUnreadable},
      {"76 bytes", {"--size", "76"}, header, kTrqHeaderUnreadable},
      {"header alone", {"--size", "77"}, size, kTrqWrongSize},
      {"1648 bytes", {"--size", "1648"}, size, kTrqWrongSize},
      {"1650 bytes", {"--size", "1650"}, size, kTrqWrongSize},
      {"DataLength 1573", {"--data-length", "1573"}, size, kTrqWrongSize},
      {"DataLength 1573, file to match", {"--data-length", "1573", "--size", "1650"}, size, kTrqWrongSize},
      {"DataLength 1572+65536", {"--data-length", "67108"}, size, kTrqWrongSize},
      // Only the high half of DataLength is wrong; a 16-bit compare would pass.
      {"DataLength 1572+65536, file to match", {"--data-length", "67108", "--size", "67185"}, size,
       kTrqWrongSize},
      {"bad signature before bad size", {"--signature", "0000000000000000", "--size", "100"}, signature,
       kTrqBadSignature},
      {"CommandString unterminated", {"--fill", "command"}, unterminated, kTrqUnterminatedField},
      {"TargetDirectory unterminated", {"--fill", "dir"}, unterminated, kTrqUnterminatedField},
      {"CommandProcessor unterminated", {"--fill", "processor"}, unterminated, kTrqUnterminatedField},
      {"TrqFile unterminated", {"--fill", "trq-file"}, unterminated, kTrqUnterminatedField},
      {"BatchFile unterminated", {"--fill", "batch"}, unterminated, kTrqUnterminatedField},
      {"OutputFile unterminated", {"--fill", "output"}, unterminated, kTrqUnterminatedField},
  };
  for (int i = 0; i < 8; ++i) {
    cases.push_back({"signature byte " + std::to_string(i) + " changed",
                     {"--set", SignatureByteChanged(i)}, signature, kTrqBadSignature});
  }
  return cases;
}

std::string WithPath(std::string text, const std::string& path) {
  return text.replace(text.find('@'), 1, path);
}

class TrqLoaderTest : public TrqTest {
 protected:
  // The request's own files go in the test's directory, so that a helper
  // that wrongly accepts a file writes nothing outside it. Texts in the
  // cases are in trq's escape form.
  std::string MakeRequest(const std::vector<std::string>& options) {
    std::vector<std::string> all{"--escapes", "--dir", dir_, "--batch", Path("TARN.BAT"), "--output", Path("TARN.OUT")};
    all.insert(all.end(), options.begin(), options.end());
    return MakeTrq("request.trq", all);
  }
};

// Each rejection prints its message, pauses and ends with status 1, leaving
// the file as it was; the loader (which prints nothing itself), the
// in-memory check and `trq show` name the same fault.
TEST_F(TrqLoaderTest, RejectsFaultyFilesWithTheirMessage) {
  for (const Rejection& row : Rejections()) {
    SCOPED_TRACE(row.name);
    std::string path = MakeRequest(row.make);
    std::vector<unsigned char> before = ReadBytes(path);
    std::string message = WithPath(row.message, path);

    ProgramResult run = RunProgram(TARNDOS_HOST_PATH, {path}, "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, ConsoleText(message + "\nPress ENTER to continue\n"));
    EXPECT_EQ(ReadBytes(path), before);

    EXPECT_EQ(CheckTrqImage(before.data(), static_cast<long>(before.size())), row.problem);
    TrqProblem loaded = kTrqAccepted;
    dos::flush_stdout();
    std::string printed = CaptureStandardOutput([&] {
      EXPECT_EQ(LoadTrqFile(path.c_str(), &loaded), nullptr);
      dos::flush_stdout();
    });
    EXPECT_EQ(loaded, row.problem);
    EXPECT_EQ(printed, "");
    ProgramResult shown = RunProgram(TRQ_TOOL_PATH, {"show", path});
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.out.find("Rejected: the helper would print\n" + message), std::string::npos)
        << shown.out;
  }
}

TEST_F(TrqLoaderTest, MissingFileGivesTheOpenErrorNumber) {
  std::string path = Path("missing.trq");
  ProgramResult run = RunProgram(TARNDOS_HOST_PATH, {path}, "\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, ConsoleText("System Error : Unable to open TRQ file '" + path +
                                 "' : Error 2\n\nPress ENTER to continue\n"));

  TrqProblem loaded = kTrqAccepted;
  EXPECT_EQ(LoadTrqFile(path.c_str(), &loaded), nullptr);
  EXPECT_EQ(loaded, kTrqCannotOpen);
  EXPECT_EQ(dos::errno, 2);
}

// The pause takes any end of input: the helper must not hang when the
// window's input is already at its end.
TEST_F(TrqLoaderTest, RejectionEndsWithoutInput) {
  std::string path = MakeRequest({"--size", "10"});
  ProgramResult run = RunProgram(TARNDOS_HOST_PATH, {path}, "");
  EXPECT_EQ(run.status, 1);
}

struct Acceptance {
  const char* name;
  std::vector<std::string> make;
};

// Accepted files come back as the whole file image, read in binary mode, and
// nothing is printed; the file is only read.
TEST_F(TrqLoaderTest, LoadsAcceptedFilesByteForByte) {
  const Acceptance cases[] = {
      {"defaults", {}},
      {"CR, LF and Ctrl-Z bytes",
       {"--command", "ECHO a\\r\\nb\\x1a", "--dir", "C:\\\\\\x1a", "--header-tail-byte", "0x1A",
        "--system-type", "0x0A0D", "--operating-mode", "0x1A0D0A0D", "--show-data", "0x0D0A",
        "--set", "8=0x0D"}},
      {"longest texts",
       {"--max", "command", "--max", "dir", "--max", "processor", "--max", "trq-file", "--max",
        "batch", "--max", "output"}},
      {"any numbers and header tail",
       {"--format", "255", "--system-type", "-1", "--system-ui", "-32768", "--operating-mode",
        "-2147483648", "--show-data", "65535", "--header-tail-byte", "0xFF"}},
      {"high bytes in texts", {"--command", "\\xE9\\xFF\\x80", "--output", "C:\\\\\\x81.OUT"}},
  };
  for (const Acceptance& row : cases) {
    SCOPED_TRACE(row.name);
    std::string path = MakeRequest(row.make);
    std::vector<unsigned char> before = ReadBytes(path);
    ASSERT_EQ(before.size(), kTrqFileSize);

    TrqRecord* record = nullptr;
    dos::flush_stdout();
    std::string printed = CaptureStandardOutput([&] {
      TrqProblem problem = kTrqAccepted;
      record = LoadTrqFile(path.c_str(), &problem);
      dos::flush_stdout();
    });
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::memcmp(record, before.data(), kTrqFileSize), 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(CheckTrqImage(before.data(), static_cast<long>(before.size())), kTrqAccepted);
  }
}

}  // namespace
}  // namespace trq_test
