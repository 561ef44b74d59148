// The samples at two percentiles black and white, exact by nearest rank: the lower rank is
// rounded down, the upper up, over the samples sorted. Counted, never sorted: 8 and 16-bit
// samples take one pass (a count per value); 32-bit samples two, a radix of 16 bits each
// (the upper halves first, then the lower halves of the samples in the two halves found).
#pragma once

#include <vector>

#include "previews/Stretch.h"

class PercentileStretch : public LinearStretch {
  public:
    PercentileStretch(const PictureShape& page, double lowerPercent, double upperPercent);
    void passRow(const uint8_t* samples) override;
    bool endPass() override;

  private:
    // The sort key of a sample: 32-bit signed samples with the sign bit flipped sort as
    // unsigned numbers; others are their value.
    uint32_t keyOf(const uint8_t* samples, int32_t x) const;
    int64_t valueOfKey(uint32_t key) const;

    uint64_t ranks[2];  // the lower and the upper rank, from 0
    int pass = 0;
    std::vector<uint32_t> counts;  // per value (8, 16 bits) or per upper half (32 bits)
    // 32 bits, second pass: for each rank, its upper half, the rank left within that half
    // and the counts of the lower halves there.
    uint32_t upper[2];
    uint64_t within[2];
    std::vector<uint32_t> lowerCounts[2];
};
