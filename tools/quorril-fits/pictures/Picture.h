// The host's picture, as rows pass between a file's reader and its writer: grey samples of
// 8, 16 or 32 bits, rows from the top of the picture down, in the machine's byte order. No
// part of the host holds a whole picture; rows stream through, or wait in a spill file.
#pragma once

#include <stdint.h>

#include <string>

#include "pictures/SampleRows.h"

struct PictureShape {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 8;       // 8, 16 or 32 bits per sample
    bool isSigned = false;  // 8 and 16 bits are always unsigned; 32 bits either

    size_t rowBytes() const { return (size_t)width * (size_t)(bits / 8); }
    // The bytes of every row together, in 64 bits so that no declared size can overflow.
    uint64_t bytes() const { return (uint64_t)rowBytes() * (uint64_t)(height > 0 ? height : 0); }
};

// The order in which a writer is given the rows of a picture.
enum class RowArrival { TopFirst, BottomFirst };

// The smallest and largest sample of a picture; low > high while no sample was seen.
struct SampleRange {
    int64_t low = INT64_MAX;
    int64_t high = INT64_MIN;
};

// The value of sample x of a row, as the picture means it (unsigned, or signed 32 bits).
inline int64_t sampleValue(const PictureShape& shape, const uint8_t* row, int32_t x) {
    switch (shape.bits) {
    case 8: return row[x];
    case 16: return sampleAt<uint16_t>(row, (size_t)x);
    default:
        return shape.isSigned ? (int64_t)sampleAt<int32_t>(row, (size_t)x)
                              : (int64_t)sampleAt<uint32_t>(row, (size_t)x);
    }
}

// Widens range to hold every sample of the row.
void addRowToRange(const PictureShape& shape, const uint8_t* row, SampleRange* range);
