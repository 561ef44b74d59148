// The FITS layout that both the reader and the writer follow, and the depths the filter takes.
#pragma once

#include <stdint.h>

enum : int32_t {
    FIT_CARD_SIZE = 80,     // bytes of one header card
    FIT_KEYWORD_SIZE = 8,   // bytes 1 to 8 of a card
    FIT_BLOCK_SIZE = 2880,  // headers and data begin on these boundaries
};

// The depths the filter reads and writes: 8, 16 and 32 bits per sample.
inline bool fitIsSupportedDepth(int32_t bits) { return bits == 8 || bits == 16 || bits == 32; }
