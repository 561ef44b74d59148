// The two sample values that a preview shows as black and as white, and the way the host
// reads the samples of a row while it looks for them.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

struct DisplayLimits {
    double low;
    double high;
};

// Sample x of a row of the host's bitmap (machine byte order): 8 and 16-bit samples are
// unsigned (16-bit FITS samples shown as stored value + 32768), 32-bit samples signed.
template <typename Sample>
inline Sample sampleAt(const uint8_t* row, size_t x) {
    Sample v;
    memcpy(&v, row + sizeof(Sample) * x, sizeof(Sample));
    return v;
}
