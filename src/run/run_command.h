#pragma once

#include "trq/trq_record.h"

// Shows the request, points handles 1 and 2 at the output file and handle 0
// at NUL, makes the target directory current, writes the batch file and has
// the command processor take over the process. Returns only on a failure,
// which it has reported by then.
short RunCommand(TrqRecord& record);
