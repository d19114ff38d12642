#include "run/run_command.h"

#include "run/change_drive_and_directory.h"

#include "dos/dos.h"

namespace {

constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 0;
constexpr int kVersionBuild = 9;
constexpr int kWriteCreateFlags = dos::O_WRONLY | dos::O_CREAT | dos::O_TRUNC;

// Writes the text formatted in buffer to handle 1, the output file.
void Report(const char* buffer) { dos::write(1, buffer, dos::strlen(buffer)); }

// Each text's format and the field it shows; every format takes the field
// and then the error number, and uses what it needs of them.
struct RunnerTextForm {
  const char* format;
  unsigned field;  // offset in the record
};

constexpr RunnerTextForm kRunnerTextForms[] = {
    {"> cd %s\n", offsetof(TrqRecord, TargetDirectory)},
    {"> %s\n\n", offsetof(TrqRecord, CommandString)},
    {"%s\n", offsetof(TrqRecord, CommandString)},
    {"System Error : Unable to open output file %s : Error %d\n", offsetof(TrqRecord, OutputFile)},
    {"System Error : Cannot change directory to %s\n", offsetof(TrqRecord, TargetDirectory)},
    {"System Error : Cannot create batch file %s : Error %d\n", offsetof(TrqRecord, BatchFile)},
    {"System Error : Cannot write to batch file %s : Error %d\n", offsetof(TrqRecord, BatchFile)},
    {"System Error : Unable to run command processor %s : Error %d\n", offsetof(TrqRecord, CommandProcessor)},
};
static_assert(sizeof kRunnerTextForms / sizeof kRunnerTextForms[0] == kLastRunnerText + 1);

}  // namespace

int FormatRunnerText(char* buffer, RunnerText text, const TrqRecord& record, int error) {
  const RunnerTextForm& form = kRunnerTextForms[text];
  return dos::sprintf(buffer, form.format, reinterpret_cast<const char*>(&record) + form.field, error);
}

short RunCommand(TrqRecord& record) {
  char buffer[kRunnerBufferSize];

  dos::printf("TARN DOS Command Manager %d.%02d.%03d for Windows 3.1x\n\n", kVersionMajor, kVersionMinor,
              kVersionBuild);
  dos::printf("This window is running a DOS command for the TARN editor\n");
  dos::printf("Output will be captured on completion\n\n");
  dos::printf("> cd %s\n", record.TargetDirectory);
  dos::printf("> %s\n\n", record.CommandString);

  // The console lines go where standard output pointed at the start, even
  // when that is a file and they are still held.
  dos::flush_stdout();
  dos::close(1);
  if (dos::open(record.OutputFile, kWriteCreateFlags, dos::S_IWRITE) < 0) {
    // Handle 2 is still the console, so the user learns why nothing ran.
    int length = FormatRunnerText(buffer, kOutputFileError, record, dos::errno);
    dos::write(2, buffer, length);
    return 0;
  }
  dos::close(2);
  dos::dup2(1, 2);
  dos::close(0);
  dos::open("NUL", dos::O_RDONLY);

  FormatRunnerText(buffer, kEchoDirectoryLine, record, 0);
  Report(buffer);
  FormatRunnerText(buffer, kEchoCommandLine, record, 0);
  Report(buffer);

  if (!ChangeDriveAndDirectory(record.TargetDirectory)) {
    FormatRunnerText(buffer, kDirectoryChangeError, record, 0);
    Report(buffer);
    return 0;
  }

  int batch = dos::open(record.BatchFile, kWriteCreateFlags, dos::S_IWRITE);
  if (batch < 0) {
    FormatRunnerText(buffer, kBatchCreateError, record, dos::errno);
    Report(buffer);
    return 0;
  }
  int length = FormatRunnerText(buffer, kBatchLine, record, 0);
  int written = dos::write(batch, buffer, length);
  if (written != length) {
    // A line stored only in part means the disk filled up.
    int error = written >= 0 ? dos::ENOSPC : dos::errno;
    FormatRunnerText(buffer, kBatchWriteError, record, error);
    Report(buffer);
    dos::close(batch);
    return 0;
  }
  dos::close(batch);

  dos::execlp(record.CommandProcessor, record.CommandProcessor, "/c", record.BatchFile, nullptr);
  FormatRunnerText(buffer, kProcessorStartError, record, dos::errno);
  Report(buffer);
  return 0;
}
