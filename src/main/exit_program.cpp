#include "main/exit_program.h"

#include "dos/dos.h"

void WaitForEnter() {
  dos::printf("\nPress ENTER to continue\n");
  dos::getchar();
}

void ExitProgram(short status, short pause) {
  if (pause) WaitForEnter();
  dos::exit(status);
}
