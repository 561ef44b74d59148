// The reader's result for the end of what a file lets it read. It never leaves the reader:
// the operations of FitHeaderReader.h turn it into 1, -7 or -11.
#pragma once

#include <stdint.h>

// The file ends inside the card being read (a truncated last header), or the next block
// boundary lies beyond 2^31 - 1, where no 32-bit position reaches. The extension scan then
// ends with the pages found before it; the primary header is refused.
enum : int32_t { FIT_FILE_ENDS = 2 };
