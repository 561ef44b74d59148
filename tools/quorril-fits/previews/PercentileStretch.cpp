/*
 * Finds the samples at two ranks by counting and passes them to setInterval as the limits. passRow
 * takes each row and endPass closes the pass; 32-bit pages need a second pass over the same rows,
 * told apart by the pass field. keyOf makes unsigned keys that sort like the samples, and
 * valueOfKey turns the keys found back into sample values.
 */
#include "previews/PercentileStretch.h"

#include <math.h>
#include <string.h>

namespace {

// The index at which the counts, added up from 0, pass rank; the rank left within it.
uint32_t indexOfRank(const std::vector<uint32_t>& counts, uint64_t rank, uint64_t* left) {
    uint64_t seen = 0;
    for (size_t v = 0; v < counts.size(); ++v) {
        if (seen + counts[v] > rank) {
            *left = rank - seen;
            return (uint32_t)v;
        }
        seen += counts[v];
    }
    *left = 0;
    // Reached only when rank is not below the total counted, as when nothing was counted.
    return (uint32_t)counts.size() - 1;
}

}  // namespace

PercentileStretch::PercentileStretch(const PictureShape& page, double lowerPercent,
                                     double upperPercent)
    : LinearStretch(page) {
    // Widened to 64 bits before multiplying, so that the product cannot overflow 32 bits.
    uint64_t samples = (uint64_t)(page.width > 0 ? page.width : 0) *
                       (uint64_t)(page.height > 0 ? page.height : 0);
    double last = samples > 0 ? (double)(samples - 1) : 0;
    // For 1000 samples, 0.5 and 99.5 percent give 4.995 and 994.005, so ranks 4 and 995.
    ranks[0] = (uint64_t)floor(lowerPercent / 100.0 * last);
    ranks[1] = (uint64_t)ceil(upperPercent / 100.0 * last);
    counts.assign(page.bits == 8 ? 256 : 65536, 0);
}

uint32_t PercentileStretch::keyOf(const uint8_t* samples, int32_t x) const {
    if (page.bits == 8) return samples[x];
    if (page.bits == 16) {
        uint16_t v;
        memcpy(&v, samples + 2 * (size_t)x, 2);
        return v;
    }
    uint32_t v;
    memcpy(&v, samples + 4 * (size_t)x, 4);
    return page.isSigned ? v ^ 0x80000000u : v;
}

int64_t PercentileStretch::valueOfKey(uint32_t key) const {
    if (page.bits != 32) return key;
    return page.isSigned ? (int64_t)(int32_t)(key ^ 0x80000000u) : (int64_t)key;
}

void PercentileStretch::passRow(const uint8_t* samples) {
    const int32_t width = page.width;
    if (page.bits != 32) {
        for (int32_t x = 0; x < width; ++x) counts[keyOf(samples, x)]++;
    } else if (pass == 0) {
        for (int32_t x = 0; x < width; ++x) counts[keyOf(samples, x) >> 16]++;
    } else {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t key = keyOf(samples, x);
            for (int r = 0; r < 2; ++r) {
                // Both ranks are tested without a break: they may share an upper half, and each
                // has its own table to fill.
                if (key >> 16 == upper[r]) lowerCounts[r][key & 0xFFFF]++;
            }
        }
    }
}

bool PercentileStretch::endPass() {
    SampleRange interval;
    if (page.bits != 32) {
        uint64_t left;
        interval.low = valueOfKey(indexOfRank(counts, ranks[0], &left));
        interval.high = valueOfKey(indexOfRank(counts, ranks[1], &left));
    } else if (pass == 0) {
        for (int r = 0; r < 2; ++r) {
            upper[r] = indexOfRank(counts, ranks[r], &within[r]);
            lowerCounts[r].assign(65536, 0);
        }
        // Swapping with an empty vector frees the memory, which clear() need not do; upper and
        // within hold all that the second pass needs.
        std::vector<uint32_t>().swap(counts);
        pass = 1;
        return true;
    } else {
        uint32_t keys[2];
        for (int r = 0; r < 2; ++r) {
            uint64_t left;
            // The upper half found in the first pass and the lower half found now make up the full
            // key.
            keys[r] = upper[r] << 16 | indexOfRank(lowerCounts[r], within[r], &left);
        }
        interval.low = valueOfKey(keys[0]);
        interval.high = valueOfKey(keys[1]);
    }
    setInterval(interval);
    return false;
}
