// The rows that the benchmark's saves write: a small ring of distinct rows, copied out for
// every row asked, as a kernel's conversion would fill its buffer.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

struct RowSource {
    int32_t width;
    int32_t height;
    int32_t bits;
    int32_t rowBytes;
    std::vector<uint8_t> ring;  // RING rows, samples low byte first
};

const int32_t ROW_SOURCE_RING = 61;

RowSource makeRowSource(int32_t width, int32_t height, int32_t bits);

// Copies row index of the source into buffer.
inline void fetchRow(const RowSource& source, int32_t index, uint8_t* buffer) {
    size_t at = (size_t)(index % ROW_SOURCE_RING) * (size_t)source.rowBytes;
    memcpy(buffer, source.ring.data() + at, (size_t)source.rowBytes);
}
