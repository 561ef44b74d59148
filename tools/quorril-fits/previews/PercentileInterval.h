// The samples at a lower and an upper percentile of a page, as astropy's
// AsymmetricPercentileInterval computes them from every sample (numpy's linear
// interpolation between the two nearest ranks), found by counting: 8 and 16-bit samples in
// one pass over the rows, 32-bit samples in two (the high 16 bits of every sample, then the
// low 16 bits of the samples whose high half holds one of the ranks asked). The counts are
// all it holds: at most 1.25 MiB, whatever the page's size.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "previews/DisplayLimits.h"

class PercentileInterval {
public:
    PercentileInterval(int32_t bits, double lowPercent, double highPercent);
    void addRow(const uint8_t* row, int32_t width);
    // Called after each pass over every row; true when the rows must be given once more.
    bool finishPass();
    // (0, 0) when no sample was seen.
    DisplayLimits limits() const;

private:
    struct Rank {
        uint64_t index;  // counted from 0 over the sorted samples
        uint32_t key;    // the sample there, as an unsigned key of the same order
    };
    void findRanks();
    double percentileValue(int p) const;  // p: 0 the lower percentile, 1 the upper
    double keyValue(uint32_t key) const;

    int32_t bits_;
    double percents_[2];
    int32_t pass_ = 0;
    uint64_t count_ = 0;
    // Samples per value (8, 16 bits) or per high half of the key (32 bits). A page holds
    // fewer than 2^31 samples (the filter's size rule), so no count overflows.
    std::vector<uint32_t> counts_;
    Rank ranks_[4];  // below and above each percentile's position
    // 32 bits, second pass: the high halves that hold a rank, and their samples' low halves.
    std::vector<uint32_t> bins_;
    std::vector<std::vector<uint32_t>> lowCounts_;
};

// "LOW,HIGH": two percentages, 0 <= LOW < HIGH <= 100, in decimal. False when the text is
// not such a pair.
bool parsePercentLimits(const std::string& text, double* low, double* high);
