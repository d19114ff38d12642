#include "run/change_drive_and_directory.h"

#include "dos/dos.h"

short ChangeDriveAndDirectory(char* text) {
  char* remainder = text;
  // A drive prefix is recognised by position alone: any byte, then a colon.
  if (text[0] && text[1] == ':') {
    short drive = static_cast<short>(dos::tolower(static_cast<unsigned char>(text[0])) - 0x60);
    if (dos::select_drive(drive) != 0) return 0;
    if (dos::current_drive() != drive) return 0;
    remainder = text + 2;
  }
  if (!*remainder) return 1;
  unsigned length = dos::strlen(remainder);
  // A lone backslash is the root and stays.
  if (length > 1 && remainder[length - 1] == '\\') remainder[length - 1] = '\0';
  return dos::chdir(remainder) == 0 ? 1 : 0;
}
