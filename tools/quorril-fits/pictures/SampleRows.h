// Samples of the host's rows, in machine byte order: one sample, and the smallest and the
// largest of a row. The sample type says how a row is read: uint8_t, uint16_t (16-bit FITS
// samples as stored value + 32768), int32_t or uint32_t.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

template <typename Sample>
inline Sample sampleAt(const uint8_t* row, size_t x) {
    Sample v;
    memcpy(&v, row + sizeof(Sample) * x, sizeof(Sample));
    return v;
}

// Widens low and high to hold each of the first width samples of the row.
template <typename Sample>
inline void widenToRow(const uint8_t* row, int32_t width, int64_t* low, int64_t* high) {
    if (width <= 0) return;
    Sample lo = sampleAt<Sample>(row, 0), hi = lo;
    for (int32_t x = 1; x < width; ++x) {
        Sample v = sampleAt<Sample>(row, (size_t)x);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    if (lo < *low) *low = lo;
    if (hi > *high) *high = hi;
}
