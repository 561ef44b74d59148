// PNG's five row filters (none, sub, up, average, Paeth) on rows of big-endian samples.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Writes the filter's type byte then the filtered row (rowBytes bytes) to out. previous is
// the row above, unfiltered (all zero above the first row); step is the bytes per sample.
void filterRow(int filter, const uint8_t* row, const uint8_t* previous, size_t rowBytes,
               size_t step, uint8_t* out);

// The filter whose output has the least sum of byte magnitudes (bytes read as signed), as
// libpng's default heuristic chooses; scratch holds rowBytes + 1 bytes.
int leastFilter(const uint8_t* row, const uint8_t* previous, size_t rowBytes, size_t step,
                uint8_t* scratch);
