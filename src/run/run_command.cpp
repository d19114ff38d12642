#include "run/run_command.h"

#include "run/change_drive_and_directory.h"
#include "run/version.h"

#include "dos/dos.h"

namespace {

constexpr int kWriteCreateFlags = dos::O_WRONLY | dos::O_CREAT | dos::O_TRUNC;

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
    {"System Error : Batch file %s ends in .COM or .EXE\n", offsetof(TrqRecord, BatchFile)},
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

namespace {

// Whether path ends in .COM or .EXE, in any case. The command processor
// loads such a file as a program whatever it holds, so as a batch file it
// would run the command's text as machine code.
bool NamesProgram(const char* path) {
  unsigned length = dos::strlen(path);
  if (length < 4 || path[length - 4] != '.') return false;
  // Bit 5 set makes only 'C', 'O', 'M', 'E' and 'X' equal to their lower
  // case, as tolower does, in less code.
  unsigned long extension = 0;
  for (int i = 3; i > 0; --i) extension = extension << 8 | (path[length - i] | 0x20);
  return extension == ('c' << 16 | 'o' << 8 | 'm') || extension == ('e' << 16 | 'x' << 8 | 'e');
}

// Formats text for record into buffer and writes it to handle 1, the output
// file.
void Report(char* buffer, RunnerText text, const TrqRecord& record, int error) {
  dos::write(1, buffer, FormatRunnerText(buffer, text, record, error));
}

}  // namespace

short RunCommand(TrqRecord& record) {
  char buffer[kRunnerBufferSize];

  // One printf for the banner and the echo lines: the same text as a call
  // per line, in fewer bytes of code.
  dos::printf(
      "TARN DOS Command Manager %d.%02d.%03d for Windows 3.1x\n\n"
      "This window is running a DOS command for the TARN editor\n"
      "Output will be captured on completion\n\n"
      "> cd %s\n"
      "> %s\n\n",
      kVersionMajor, kVersionMinor, kVersionBuild, record.TargetDirectory, record.CommandString);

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
  // Standard input is NUL now: DOS would wait there for the answer to a
  // critical error forever. Each step below reports such a failure itself.
  dos::fail_critical_errors();

  Report(buffer, kEchoDirectoryLine, record, 0);
  Report(buffer, kEchoCommandLine, record, 0);

  if (!ChangeDriveAndDirectory(record.TargetDirectory)) {
    Report(buffer, kDirectoryChangeError, record, 0);
    return 0;
  }

  // Refused before the file is opened, which would empty it.
  if (NamesProgram(record.BatchFile)) {
    Report(buffer, kBatchNameError, record, 0);
    return 0;
  }
  int batch = dos::open(record.BatchFile, kWriteCreateFlags, dos::S_IWRITE);
  if (batch < 0) {
    Report(buffer, kBatchCreateError, record, dos::errno);
    return 0;
  }
  int length = FormatRunnerText(buffer, kBatchLine, record, 0);
  int written = dos::write(batch, buffer, length);
  if (written != length) {
    // A line stored only in part means the disk filled up.
    int error = written >= 0 ? dos::ENOSPC : dos::errno;
    Report(buffer, kBatchWriteError, record, error);
    dos::close(batch);
    return 0;
  }
  dos::close(batch);

  dos::execlp(record.CommandProcessor, record.CommandProcessor, "/c", record.BatchFile, nullptr);
  Report(buffer, kProcessorStartError, record, dos::errno);
  return 0;
}
