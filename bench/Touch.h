// What every reader in the benchmark does with a row it was handed. Plain C, so that the
// CFITSIO peers touch their rows with the same code.
#pragma once

#include <stdint.h>

// The timed consumer: reads one byte of every 64-byte line, as a kernel converting the row
// would at least bring it in.
static inline uint32_t touchRow(const uint8_t* row, int32_t bytes) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < bytes; i += 64) sum += row[i];
    return sum;
}

// The checking consumer: the sum of the samples' values, for a row as the filter delivers
// it (8 bits unsigned, 16 bits little-endian signed, 32 bits big-endian signed).
static inline int64_t sampleSum(const uint8_t* row, int32_t bytes, int32_t bits) {
    int64_t sum = 0;
    if (bits == 8) {
        for (int32_t i = 0; i < bytes; ++i) sum += row[i];
    } else if (bits == 16) {
        for (int32_t i = 0; i + 1 < bytes; i += 2) sum += (int16_t)(row[i] | row[i + 1] << 8);
    } else {
        for (int32_t i = 0; i + 3 < bytes; i += 4) {
            sum += (int32_t)((uint32_t)row[i] << 24 | (uint32_t)row[i + 1] << 16 |
                             (uint32_t)row[i + 2] << 8 | row[i + 3]);
        }
    }
    return sum;
}
