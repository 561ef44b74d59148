// IRAF's zscale interval, as astropy's ZScaleInterval computes it with its defaults: an
// evenly strided sample of 1,000 samples of the page, sorted; a line fitted to them with
// iterative 2.5-sigma rejection (rejected samples grown by 1 % of the sample on each side);
// the limits around the median at the fitted slope divided by the contrast, 0.25, never
// beyond the sample's own smallest and largest value.
#pragma once

#include <stdint.h>

#include <vector>

#include "previews/DisplayLimits.h"

// The samples of a page taken in its stored order (row 0 first, as astropy's getdata gives
// them) at every stride-th position, stride = max(1, count / 1000) truncated, the first
// 1,000 of them: at most 1,000 values held, whatever the page's size.
class ZScaleSampler {
public:
    static const int32_t SAMPLE_COUNT = 1000;

    ZScaleSampler(int32_t bits, int32_t width, int32_t height);
    void addRow(const uint8_t* row);
    DisplayLimits limits() const;

private:
    int32_t bits_;
    int32_t width_;
    uint64_t stride_;
    uint64_t nextTaken_ = 0;  // the position (counted over every row) of the next sample
    uint64_t rowStart_ = 0;   // the position of the next row's first sample
    std::vector<double> samples_;
};

// The zscale limits of a sample (in any order); (0, 0) for none.
DisplayLimits zscaleLimits(std::vector<double> samples);
