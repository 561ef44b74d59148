// Samples to 8-bit grey, once the display limits are known:
//   x = (v - low) / (high - low), clipped to 0..1; y = curve(x); grey = floor(255 y + 0.5).
// So low and everything below it is 0, high and everything above it 255, and the levels
// between are rounded to the nearest. Limits of no width (a flat page) give 0 for samples at
// or below low and 255 above it.
#pragma once

#include <stdint.h>

#include <vector>

#include "previews/Curves.h"
#include "previews/DisplayLimits.h"

class GreyMap {
public:
    GreyMap(DisplayLimits limits, Curve curve, int32_t bits);
    // The mapping of one value, as above.
    uint8_t grey(double value) const;
    // width samples of the host's row (8, 16 or 32 bits, as SampleRows.h reads them) to
    // width grey bytes.
    void mapRow(const uint8_t* row, int32_t width, uint8_t* grey) const;

private:
    void prepareThresholds();
    uint8_t greyOf32(int64_t v) const;

    DisplayLimits limits_;
    Curve curve_;
    int32_t bits_;
    // 8 and 16 bits: the grey of every value.
    std::vector<uint8_t> table_;
    // 32 bits: thresholds_[g] is the smallest sample whose grey is g or more (g = 1..255;
    // beyond INT32_MAX when no sample reaches g), thresholds_[256] a sentinel above all;
    // the range from thresholds_[1] to thresholds_[255] is cut into buckets of 2^shift_
    // values, each knowing the grey of its first value, so that a sample needs only the
    // few thresholds inside its bucket.
    std::vector<int64_t> thresholds_;
    std::vector<uint8_t> bucketGrey_;
    int32_t shift_ = 0;
};
