// The two ways the helper's own code ends: the pause and the exit.
#pragma once

// Prints "\nPress ENTER to continue\n" and takes one character of input;
// end of input or a failed read ends the wait as a character does.
void WaitForEnter();

// Pauses first when pause is non-zero, then ends the process with status;
// held output is written out on the way.
[[noreturn]] void ExitProgram(short status, short pause);
