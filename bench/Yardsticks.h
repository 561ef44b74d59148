// The yardsticks: the least that a reader, a writer and a header walker of FITS must do on
// this machine, written straight on POSIX files. The filter's figures are measured against
// these in the same run.
#pragma once

#include <stdint.h>

#include "RowSource.h"

struct RowsRead {
    int32_t width;
    int32_t height;
    int32_t bits;
    uint32_t touched;  // what the timed consumer saw
    int64_t sum;       // the checking consumer's sum, when asked for
};

// Reads the primary image of path: one read() per row into one buffer, 16-bit samples
// swapped in place with SSE2, each row handed to the consumer. False on any failure.
bool minimalRead(const char* path, bool check, RowsRead* out);

// Writes source as a one-image FITS file: one write for the header block, one per row from
// one buffer (16-bit samples swapped in place), one for the zero fill.
bool minimalWrite(const char* path, const RowSource& source);

// Counts the images of path (the primary and every IMAGE extension), reading one block per
// header block with pread() and passing every data area by its size. -1 on failure.
int32_t minimalWalk(const char* path);
