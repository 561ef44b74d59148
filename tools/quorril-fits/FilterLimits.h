// The filter's limits as the host sees them, taken from the filter's own sources so that no
// rule is written twice: the depths it reads and writes, its block, its size rule, and the
// 2 GiB that the kernel's 32-bit file positions reach.
#pragma once

#include <stdint.h>

#include "FitFormat.h"
#include "FitSizes.h"

// Bytes of a FITS block: headers and data begin on its multiples.
const int64_t FITS_BLOCK = FIT_BLOCK_SIZE;

// Files from this size on are beyond the kernel's 32-bit file positions.
const int64_t KERNEL_POSITIONS = (int64_t)1 << 31;

// The depths the filter reads and writes, in bits per sample, smallest first.
const int32_t FILTER_DEPTHS[] = {8, 16, 32};

// True for 8, 16 and 32 bits per sample.
inline bool filterTakesDepth(int64_t bits) {
    return bits >= INT32_MIN && bits <= INT32_MAX && fitIsSupportedDepth((int32_t)bits);
}

// The filter's size rule (Common/Io/FitSizes.cpp): true when a unit of bits x width x height,
// its data at dataOffset, is one that the kernel's 32-bit records carry.
inline bool filterCarries(int32_t bits, int64_t width, int64_t height, int64_t dataOffset) {
    if (width > INT32_MAX || height > INT32_MAX || dataOffset > INT32_MAX) return false;
    if (width < 0 || height < 0 || dataOffset < 0) return false;
    return fitUnitDataSize(bits, (int32_t)width, (int32_t)height, (int32_t)dataOffset) >= 0;
}
