// The one place where a raw DOS error code becomes errno.
#pragma once

namespace dos {

// Sets errno from a failed raw result (minus a DOS error code); returns -1.
int fail(long raw_result);

// Sets errno to an error number of our own; returns -1.
int fail_with(int error_number);

}  // namespace dos
