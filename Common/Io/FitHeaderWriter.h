// The header writer: the six-card primary header of a new file, filled to a whole block.
#pragma once

#include <stdint.h>

struct FitHeaderSpec {
    int32_t handle;        // open for writing, positioned where the header begins
    int32_t width;         // NAXIS1
    int32_t height;        // NAXIS2
    int32_t bitsPerPixel;  // BITPIX: 8 and 16 as such, any other value as 32
};

// Writes SIMPLE, BITPIX, NAXIS, NAXIS1, NAXIS2 and END, then blanks up to the next multiple
// of 2880 from the start of the file, one byte per write. 1, or -5 when a card or a blank is
// stored short or the position cannot be learnt.
int32_t fitWriteHeader(const FitHeaderSpec* header);
