/*
 * Turns a row of samples into the bytes PNG stores for it, and picks a filter by trying all five.
 * leastFilter runs filterRow for each type into one scratch buffer, so when it returns scratch
 * holds the last type tried, not the chosen one. Nothing is kept between calls.
 */
#include "pictures/PngRowFilters.h"

#include <stdlib.h>
#include <string.h>

namespace {

// With a = 10, b = 20, c = 15, p is 15 and the distances are 5, 5 and 0, so c is returned. Ties go
// to a, then b; a decoder breaks them the same way, so the order of the tests matters.
inline uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc) return (uint8_t)a;
    return (uint8_t)(pb <= pc ? b : c);
}

}  // namespace

void filterRow(int filter, const uint8_t* row, const uint8_t* previous, size_t rowBytes,
               size_t step, uint8_t* out) {
    *out++ = (uint8_t)filter;
    size_t first = step < rowBytes ? step : rowBytes;  // the bytes with no left neighbour
    switch (filter) {
    case 0:
        memcpy(out, row, rowBytes);
        break;
    case 1:
        memcpy(out, row, first);
        for (size_t i = first; i < rowBytes; ++i) out[i] = (uint8_t)(row[i] - row[i - step]);
        break;
    case 2:
        for (size_t i = 0; i < rowBytes; ++i) out[i] = (uint8_t)(row[i] - previous[i]);
        break;
    case 3:
        for (size_t i = 0; i < first; ++i) out[i] = (uint8_t)(row[i] - (previous[i] >> 1));
        for (size_t i = first; i < rowBytes; ++i) {
            out[i] = (uint8_t)(row[i] - ((row[i - step] + previous[i]) >> 1));
        }
        break;
    default:
        for (size_t i = 0; i < first; ++i) out[i] = (uint8_t)(row[i] - previous[i]);
        for (size_t i = first; i < rowBytes; ++i) {
            out[i] = (uint8_t)(row[i] - paeth(row[i - step], previous[i], previous[i - step]));
        }
        break;
    }
}

int leastFilter(const uint8_t* row, const uint8_t* previous, size_t rowBytes, size_t step,
                uint8_t* scratch) {
    int best = 0;
    uint64_t bestSum = UINT64_MAX;
    for (int filter = 0; filter < 5; ++filter) {
        filterRow(filter, row, previous, rowBytes, step, scratch);
        uint64_t sum = 0;
        // Index 0 is the type byte and is left out. A byte of 255 reads as -1 and counts 1, as a
        // byte of 1 does.
        for (size_t i = 1; i <= rowBytes; ++i) sum += (uint64_t)abs((int)(int8_t)scratch[i]);
        // On equal sums the lower type stays: an all-zero row under an all-zero row gives 0.
        if (sum < bestSum) {
            bestSum = sum;
            best = filter;
        }
    }
    return best;
}
