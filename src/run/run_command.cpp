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

}  // namespace

short RunCommand(TrqRecord& record) {
  char buffer[512];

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
    int length = dos::sprintf(buffer, "System Error : Unable to open output file %s : Error %d\n",
                              record.OutputFile, dos::errno);
    dos::write(2, buffer, length);
    return 0;
  }
  dos::close(2);
  dos::dup2(1, 2);
  dos::close(0);
  dos::open("NUL", dos::O_RDONLY);

  dos::sprintf(buffer, "> cd %s\n", record.TargetDirectory);
  Report(buffer);
  dos::sprintf(buffer, "> %s\n\n", record.CommandString);
  Report(buffer);

  if (!ChangeDriveAndDirectory(record.TargetDirectory)) {
    dos::sprintf(buffer, "System Error : Cannot change directory to %s\n", record.TargetDirectory);
    Report(buffer);
    return 0;
  }

  int batch = dos::open(record.BatchFile, kWriteCreateFlags, dos::S_IWRITE);
  if (batch < 0) {
    dos::sprintf(buffer, "System Error : Cannot create batch file %s : Error %d\n", record.BatchFile, dos::errno);
    Report(buffer);
    return 0;
  }
  int length = dos::sprintf(buffer, "%s\n", record.CommandString);
  int written = dos::write(batch, buffer, length);
  if (written != length) {
    // A line stored only in part means the disk filled up.
    int error = written >= 0 ? dos::ENOSPC : dos::errno;
    dos::sprintf(buffer, "System Error : Cannot write to batch file %s : Error %d\n", record.BatchFile, error);
    Report(buffer);
    dos::close(batch);
    return 0;
  }
  dos::close(batch);

  dos::execlp(record.CommandProcessor, record.CommandProcessor, "/c", record.BatchFile, nullptr);
  dos::sprintf(buffer, "System Error : Unable to run command processor %s : Error %d\n", record.CommandProcessor,
               dos::errno);
  Report(buffer);
  return 0;
}
