#include "main/listing.h"

#include "dos/dos.h"

// Each value at the width and signedness of its field; the texts as loaded,
// before the directory change can shorten TargetDirectory. One printf for
// the whole listing: the same text as a call per line, in fewer bytes of
// code.
void PrintTrqListing(const TrqRecord& record) {
  dos::printf(
      "TRQ File Data:\n\n"
      "     Data Format            : %d\n"
      "     System Type            : %d\n"
      "     System UI              : %d\n"
      "     Operating Mode         : %d\n"
      "     Target Directory       : %s\n"
      "     Command Processor      : %s\n"
      "     Command String         : %s\n"
      "     TRQ File               : %s\n"
      "     Output File            : %s\n"
      "     Batch File             : %s\n",
      static_cast<int>(record.DataFormat), static_cast<int>(record.SystemType), static_cast<int>(record.SystemUI),
      record.OperatingMode, record.TargetDirectory, record.CommandProcessor, record.CommandString, record.TrqFile,
      record.OutputFile, record.BatchFile);
}
