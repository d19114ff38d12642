#pragma once

#include "trq/trq_record.h"

// Shows the request, points handles 1 and 2 at the output file and handle 0
// at NUL, makes the target directory current, writes the batch file and has
// the command processor take over the process. Returns only on a failure,
// which it has reported by then.
short RunCommand(TrqRecord& record);

// The texts RunCommand formats into its message buffer, which holds
// kRunnerBufferSize bytes, before it writes them to a file.
constexpr unsigned kRunnerBufferSize = 512;
enum RunnerText {
  kEchoDirectoryLine,     // "> cd " and TargetDirectory
  kEchoCommandLine,       // "> " and CommandString, then an empty line
  kBatchLine,             // CommandString: the batch file's line
  kOutputFileError,       // OutputFile and the error number (to the console)
  kDirectoryChangeError,  // TargetDirectory
  kBatchNameError,        // BatchFile
  kBatchCreateError,      // BatchFile and the error number
  kBatchWriteError,       // BatchFile and the error number
  kProcessorStartError,   // CommandProcessor and the error number
};
constexpr RunnerText kLastRunnerText = kProcessorStartError;

// Formats text for record into buffer, with error as the error number of
// the messages that show one; returns the text's length without its NUL.
int FormatRunnerText(char* buffer, RunnerText text, const TrqRecord& record, int error);
