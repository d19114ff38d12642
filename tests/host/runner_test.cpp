// RunCommand through the host helper with real files: what reaches the
// console, the output file and the batch file, how the command processor is
// started, and each failure the helper reports.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/runner_helper.h"
#include "support/trq_files.h"

namespace runner_test {
namespace {

namespace fs = std::filesystem;
using trq_test::ConsoleText;

// What is left in a file that held more before the run; a file opened
// without truncation would keep its tail.
const char kOldContent[] = "OLD CONTENT, LONGER THAN ANYTHING THE RUN WRITES TO THIS FILE\r\n";

class RunnerTest : public trq_test::TrqTest {
 protected:
  void SetUp() override {
    TrqTest::SetUp();
    fs::create_directory(Path("target"));
    target_ = fs::canonical(Path("target")).string();
  }

  // A request whose files are all in the test's directory; the command
  // processor records its start in Path("record").
  Request Defaults() const { return RequestIn(Path("")); }

  // A BatchFile text of exactly length characters, in the test's directory.
  std::string BatchPathOfLength(std::size_t length) const {
    std::string prefix = DosPath(Path(""));
    EXPECT_LT(prefix.size() + 5, length) << "the temporary directory's path is too long";
    return prefix + std::string(length - prefix.size() - 4, 'B') + ".BAT";
  }

  HelperResult Run(const Request& request, HelperRun run = {}) {
    run.args = {MakeTrq("request.trq", MakeOptions(request))};
    return RunHelper(run);
  }

  std::string target_;
};

struct Success {
  const char* name;
  void (*change)(Request&);
  int status;
  const char* batch;  // the batch file's bytes
  bool stays = false;  // the processor runs where the helper started
};

// The console shows the banner; the output file gets the two echo lines,
// then what the command processor writes to handles 1 and 2; the processor
// gets "/c" and the batch file, runs in the target directory with NUL as its
// input, and its exit status is the helper's.
TEST_F(RunnerTest, CommandProcessorRunsTheBatchFileInTheTargetDirectory) {
  const Success cases[] = {
      {"plain command", [](Request&) {}, 0, "ECHO hello\r\n"},
      {"exit status passed through", [](Request&) {}, 37, "ECHO hello\r\n"},
      {"empty command", [](Request& r) { r.command = ""; }, 0, "\r\n"},
      {"LF inside the command", [](Request& r) { r.command = "ECHO a\nECHO b"; }, 0, "ECHO a\r\nECHO b\r\n"},
      {"CR LF inside the command: the CR stays", [](Request& r) { r.command = "ECHO a\r\nECHO b"; }, 0,
       "ECHO a\r\r\nECHO b\r\n"},
      {"target with a trailing backslash", [](Request& r) { r.dir += "\\"; }, 0, "ECHO hello\r\n"},
      {"target named with lowercase c:", [](Request& r) { r.dir[0] = 'c'; }, 0, "ECHO hello\r\n"},
      {"empty target", [](Request& r) { r.dir = ""; }, 0, "ECHO hello\r\n", true},
  };
  for (const Success& row : cases) {
    SCOPED_TRACE(row.name);
    Request request = Defaults();
    row.change(request);
    WriteRecorder(Path("rec.com"), Path("record"), row.status);
    WriteFile(Path("TARN.OUT"), kOldContent);
    WriteFile(Path("TARN.BAT"), kOldContent);
    fs::remove(Path("record"));

    HelperRun options;
    options.cwd = Path("");

    HelperResult run = Run(request, options);
    std::string cwd = row.stays ? fs::canonical(dir_).string() : target_;
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.out, ConsoleText(Banner(request)));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFileIfAny(Path("TARN.OUT")), ConsoleText(EchoLines(request)) + "to-out\nto-err\n");
    EXPECT_EQ(ReadFileIfAny(Path("TARN.BAT")), row.batch);
    EXPECT_EQ(ReadFileIfAny(Path("record")), Recorded(Path("rec.com"), {"/c", request.batch}, cwd));
  }
}

// " /c " and the BatchFile make the DOS command tail, which holds 125
// characters: a 121-character BatchFile runs, a 122-character one is refused
// with error 7 once the batch file is written whole.
TEST_F(RunnerTest, CommandTailOf125CharactersIsTheLongestThatRuns) {
  WriteRecorder(Path("rec.com"), Path("record"), 0);
  Request request = Defaults();
  request.batch = BatchPathOfLength(121);
  HelperResult run = Run(request);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileIfAny(HostPath(request.batch)), "ECHO hello\r\n");
  EXPECT_EQ(ReadFileIfAny(Path("record")), Recorded(Path("rec.com"), {"/c", request.batch}, target_));

  fs::remove(Path("record"));
  request.batch = BatchPathOfLength(122);
  run = Run(request);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileIfAny(Path("TARN.OUT")),
            ConsoleText(EchoLines(request) + "System Error : Unable to run command processor " +
                        request.processor + " : Error 7\n"));
  EXPECT_EQ(ReadFileIfAny(HostPath(request.batch)), "ECHO hello\r\n");
  EXPECT_FALSE(ReadFileIfAny(Path("record")));
}

// A relative OutputFile is opened before the directory changes; a relative
// BatchFile and CommandProcessor are found in the target directory.
TEST_F(RunnerTest, RelativePathsAreTakenFromWhereTheyAreUsed) {
  fs::create_directory(Path("start"));
  WriteRecorder(Path("target/rec.com"), Path("record"), 0);
  Request request;
  request.dir = DosPath(Path("target")) + "\\";
  request.processor = "rec";
  request.batch = "TARN.BAT";
  request.output = "TARN.OUT";
  HelperRun options;
  options.cwd = Path("start");

  HelperResult run = Run(request, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ConsoleText(Banner(request)));
  EXPECT_EQ(ReadFileIfAny(Path("start/TARN.OUT")), ConsoleText(EchoLines(request)) + "to-out\nto-err\n");
  EXPECT_EQ(ReadFileIfAny(Path("target/TARN.BAT")), "ECHO hello\r\n");
  EXPECT_FALSE(ReadFileIfAny(Path("target/TARN.OUT")));
  EXPECT_FALSE(ReadFileIfAny(Path("start/TARN.BAT")));
  EXPECT_EQ(ReadFileIfAny(Path("record")), Recorded("rec.com", {"/c", "TARN.BAT"}, target_));
}

struct Failure {
  std::string name;
  Request request;
  std::string message;               // the report, LF line ends
  std::optional<std::string> batch;  // the batch file's bytes afterwards; none: no file
  long long file_size_limit = -1;    // set: the output file is a named pipe
  bool output_unopened = false;      // the report goes to standard error
};

// Each failure is reported once and the helper ends with status 0; with
// ShowData the final prompt follows the report in the output file, and is
// lost when the output file could not be opened (handle 1 is closed then).
TEST_F(RunnerTest, FailuresAreReportedAndEndTheHelperWithStatus0) {
  WriteRecorder(Path("rec.com"), Path("record"), 0);
  Request no_directory = Defaults(), no_batch_folder = Defaults(), to_fifo = Defaults();
  Request no_processor = Defaults(), no_output_folder = Defaults();
  Request batch_com = Defaults(), batch_exe = Defaults();
  no_directory.dir = DosPath(Path("nodir")) + "\\";
  no_batch_folder.batch = DosPath(Path("nofolder/TARN.BAT"));
  to_fifo.output = DosPath(Path("TARN.FIFO"));
  no_processor.processor = DosPath(Path("NOSUCH.COM"));
  no_output_folder.output = DosPath(Path("nofolder/TARN.OUT"));
  batch_com.batch = DosPath(Path("TARN.COM"));
  batch_exe.batch = DosPath(Path("tarn.Exe"));
  std::string write_error = "System Error : Cannot write to batch file " + to_fifo.batch + " : Error 28\n";
  const Failure cases[] = {
      {"target directory missing", no_directory,
       "System Error : Cannot change directory to " + DosPath(Path("nodir")) + "\n", std::nullopt},
      {"batch file folder missing", no_batch_folder,
       "System Error : Cannot create batch file " + no_batch_folder.batch + " : Error 2\n", std::nullopt},
      {"batch file named .COM", batch_com,
       "System Error : Batch file " + batch_com.batch + " ends in .COM or .EXE\n", std::nullopt},
      {"batch file named .Exe", batch_exe,
       "System Error : Batch file " + batch_exe.batch + " ends in .COM or .EXE\n", std::nullopt},
      {"batch file written in part", to_fifo, write_error, "ECHO", 4},
      {"batch file not written at all", to_fifo, write_error, "", 0},
      {"command processor missing", no_processor,
       "System Error : Unable to run command processor " + no_processor.processor + " : Error 2\n",
       "ECHO hello\r\n"},
      {"output file folder missing", no_output_folder,
       "System Error : Unable to open output file " + no_output_folder.output + " : Error 2\n", std::nullopt,
       -1, true},
  };

  for (const Failure& failure : cases) {
    for (const char* show_data : {"0", "1"}) {
      SCOPED_TRACE(failure.name + ", ShowData " + show_data);
      bool show = show_data[0] != '0';
      Request request = failure.request;
      request.show_data = show_data;
      fs::remove(HostPath(request.batch));
      fs::remove(HostPath(request.output));
      std::optional<Fifo> fifo;
      if (failure.file_size_limit >= 0) fifo.emplace(HostPath(request.output));
      HelperRun options;
      options.file_size_limit = failure.file_size_limit;

      HelperResult run = Run(request, options);
      std::optional<std::string> output = fifo ? fifo->ReadAll() : ReadFileIfAny(HostPath(request.output));
      std::string listing = show ? Listing(ListedTexts(request, Path("request.trq"))) + kPause : "";
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, ConsoleText(listing + Banner(request)));
      if (failure.output_unopened) {
        EXPECT_EQ(run.err, ConsoleText(failure.message));
        EXPECT_FALSE(output);
      } else {
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(output, ConsoleText(EchoLines(request) + failure.message + (show ? kPause : "")));
      }
      EXPECT_EQ(ReadFileIfAny(HostPath(request.batch)), failure.batch);
      EXPECT_FALSE(ReadFileIfAny(Path("record")));
    }
  }
}

}  // namespace
}  // namespace runner_test
