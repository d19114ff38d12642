#include "main/listing.h"

#include "dos/dos.h"

// Each value at the width and signedness of its field; the texts as loaded,
// before the directory change can shorten TargetDirectory.
void PrintTrqListing(const TrqRecord& record) {
  dos::printf("TRQ File Data:\n\n");
  dos::printf("     Data Format            : %d\n", static_cast<int>(record.DataFormat));
  dos::printf("     System Type            : %d\n", static_cast<int>(record.SystemType));
  dos::printf("     System UI              : %d\n", static_cast<int>(record.SystemUI));
  dos::printf("     Operating Mode         : %d\n", record.OperatingMode);
  dos::printf("     Target Directory       : %s\n", record.TargetDirectory);
  dos::printf("     Command Processor      : %s\n", record.CommandProcessor);
  dos::printf("     Command String         : %s\n", record.CommandString);
  dos::printf("     TRQ File               : %s\n", record.TrqFile);
  dos::printf("     Output File            : %s\n", record.OutputFile);
  dos::printf("     Batch File             : %s\n", record.BatchFile);
}
