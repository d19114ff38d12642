// Code page 437, the DOS text of the helper's listing, as UTF-8 for a
// terminal.
#pragma once

#include <string>

namespace trq {

// text with each byte as the UTF-8 of the character that the DOS screen
// shows for it in code page 437: the printable ASCII bytes as they are, a
// control byte as its picture (01h a smiling face, 1Bh a left arrow, 7Fh a
// house), and the bytes from 80h to FFh as their letters and lines.
std::string Cp437ToUtf8(const std::string& text);

}  // namespace trq
