// Code page 437, the DOS text of the helper's listing, as UTF-8 for a
// terminal.
#pragma once

#include <string>

namespace trq {

// text with each byte from 80h to FFh as the UTF-8 of its code page 437
// character; the bytes below 80h are ASCII in both.
std::string Cp437ToUtf8(const std::string& text);

}  // namespace trq
