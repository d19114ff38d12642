// Which open handles are in text mode; DOS itself knows nothing of modes.
#pragma once

namespace dos {

constexpr int kHandleCount = 20;

bool is_text_mode(int handle);
void set_text_mode(int handle, bool text);

}  // namespace dos
