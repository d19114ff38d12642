// The driver through the host helper: the argument count, the listing that
// ShowData asks for, the pauses, and standard input already at its end.
#include <filesystem>
#include <string>
#include <vector>

#include "support/runner_helper.h"
#include "support/trq_files.h"

namespace runner_test {
namespace {

using trq_test::ConsoleText;

// The standard inputs a DOS window can leave the helper: a line typed ahead,
// or nothing at all.
struct Input {
  const char* name;
  std::string bytes;
  bool null;
};
const Input kInputs[] = {{"a line", "x\n", false}, {"empty file", "", false}, {"/dev/null", "", true}};

HelperRun WithInput(const Input& input, std::vector<std::string> args) {
  HelperRun run;
  run.args = std::move(args);
  run.input = input.bytes;
  run.input_is_null = input.null;
  return run;
}

class DriverTest : public trq_test::TrqTest {
 protected:
  void SetUp() override {
    TrqTest::SetUp();
    std::filesystem::create_directory(Path("target"));
  }

  // A request whose files are all in the test's directory.
  Request Defaults() const { return RequestIn(Path("")); }
};

TEST_F(DriverTest, WrongArgumentCountPausesAndEndsWithStatus1) {
  std::string valid = MakeTrq("request.trq", MakeOptions(Defaults()));
  const std::vector<std::string> arguments[] = {{}, {valid, valid}, {"a", "b", "c"}};
  for (const Input& input : kInputs) {
    for (const std::vector<std::string>& args : arguments) {
      SCOPED_TRACE(std::string(input.name) + ", " + std::to_string(args.size()) + " arguments");
      HelperResult run = RunHelper(WithInput(input, args));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, ConsoleText(std::string("System Error : Helper module invoked incorrectly\n") + kPause));
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.consumed, static_cast<long>(input.bytes.size()));  // the pause read
      // Nothing of the request was carried out.
      EXPECT_FALSE(ReadFileIfAny(Path("TARN.OUT")));
      EXPECT_FALSE(ReadFileIfAny(Path("TARN.BAT")));
    }
  }
}

struct ListingCase {
  const char* name;
  std::string show_data;
  std::vector<std::string> more;  // further trq make options
  const char* numbers[4];         // Data Format, System Type, System UI, Operating Mode as listed
  std::string command = "ECHO hello";
  bool empty_trq_file = false;
};

// The listing shows every field at its width and sign, and is followed by a
// pause; the command processor then replaces the helper, so no pause follows
// the run. ShowData counts in all 16 bits.
TEST_F(DriverTest, ShowDataListsTheRequestAndPausesBeforeTheRun) {
  const ListingCase cases[] = {
      {"ShowData 1", "1", {}, {"1", "0", "0", "0"}},
      {"ShowData 256, high byte only", "256",
       {"--format", "200", "--system-type", "0xFFFF", "--system-ui", "-32768", "--operating-mode", "100000"},
       {"200", "-1", "-32768", "100000"}},
      {"ShowData 0xFFFF, empty texts", "0xFFFF",
       {"--format", "0", "--system-type", "32767", "--system-ui", "0xFFFF", "--operating-mode", "-100000",
        "--trq-file", ""},
       {"0", "32767", "-1", "-100000"}, "", true},
      {"ShowData 0", "0", {"--format", "200"}, {}},
  };
  for (const ListingCase& row : cases) {
    SCOPED_TRACE(row.name);
    WriteRecorder(Path("rec.com"), Path("record"), 5);
    Request request = Defaults();
    request.show_data = row.show_data;
    request.command = row.command;
    request.more = row.more;
    std::string trq = MakeTrq("request.trq", MakeOptions(request));
    bool show = row.show_data != "0";

    HelperResult run = RunHelper(WithInput(kInputs[0], {trq}));
    std::string listing;
    if (show) {
      Listed listed = ListedTexts(request, row.empty_trq_file ? "" : trq);
      listed.format = row.numbers[0], listed.type = row.numbers[1];
      listed.ui = row.numbers[2], listed.mode = row.numbers[3];
      listing = Listing(listed) + kPause;
    }
    EXPECT_EQ(run.out, ConsoleText(listing + Banner(request)));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.consumed, show ? 2 : 0);
    EXPECT_EQ(ReadFileIfAny(Path("TARN.OUT")), ConsoleText(EchoLines(request)) + "to-out\nto-err\n");
  }
}

// When RunCommand returns, the helper ends with status 0, pausing again only
// when ShowData is set; input already at its end ends every pause at once.
TEST_F(DriverTest, FailedRunPausesOnlyWithShowData) {
  for (const char* show_data : {"0", "1", "256"}) {
    for (const Input& input : kInputs) {
      bool show = show_data[0] != '0';
      SCOPED_TRACE(std::string("ShowData ") + show_data + ", " + input.name);
      Request request = Defaults();
      request.dir = DosPath(Path("nodir")) + "\\";  // listed and echoed as loaded
      request.show_data = show_data;
      std::string trq = MakeTrq("request.trq", MakeOptions(request));

      HelperResult run = RunHelper(WithInput(input, {trq}));
      std::string listing = show ? Listing(ListedTexts(request, trq)) + kPause : "";
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, ConsoleText(listing + Banner(request)));
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.consumed, show ? static_cast<long>(input.bytes.size()) : 0);
      EXPECT_EQ(ReadFileIfAny(Path("TARN.OUT")),
                ConsoleText(EchoLines(request) + "System Error : Cannot change directory to " +
                            DosPath(Path("nodir")) + "\n" + (show ? kPause : "")));
    }
  }
}

}  // namespace
}  // namespace runner_test
