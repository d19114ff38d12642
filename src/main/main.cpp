// The helper's entry point: one argument, the TRQ file's path.
#include "main/exit_program.h"
#include "main/listing.h"
#include "run/run_command.h"
#include "trq/load_trq_file.h"

#include "dos/dos.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    dos::printf("System Error : Helper module invoked incorrectly\n");
    ExitProgram(1, 1);
  }
  TrqProblem problem;
  TrqRecord* record = LoadTrqFile(argv[1], &problem);
  if (!record) {
    // The formats take the arguments they use; the pause lets the user
    // read the message in the DOS window before it closes.
    dos::printf(TrqProblemFormat(problem), argv[1], dos::errno);
    ExitProgram(1, 1);
  }
  if (record->ShowData) {
    PrintTrqListing(*record);
    WaitForEnter();
  }
  RunCommand(*record);
  ExitProgram(0, record->ShowData != 0);
}
