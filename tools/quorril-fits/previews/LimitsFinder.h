// The display limits of a page, found from its rows as they are read: every row in stored
// order (the first stored row first), one pass, or two for the percentiles of 32-bit samples.
//
//   LimitsFinder finder(choice, bits, width, height);
//   do { for each stored row: finder.addRow(row); } while (finder.finishPass());
//   GreyMap map(finder.limits(), choice.curve, bits);
//
// Rows are the host's (SampleRows.h); what it holds is bounded whatever the page's size.
#pragma once

#include <stdint.h>

#include <memory>

#include "previews/DisplayLimits.h"
#include "previews/MinMaxInterval.h"
#include "previews/PercentileInterval.h"
#include "previews/StretchChoice.h"
#include "previews/ZScale.h"

class LimitsFinder {
public:
    LimitsFinder(const StretchChoice& choice, int32_t bits, int32_t width, int32_t height);
    void addRow(const uint8_t* row);
    // After each pass over every row: true when the rows must be given once more.
    bool finishPass();
    DisplayLimits limits() const;

private:
    int32_t width_;
    std::unique_ptr<MinMaxInterval> minMax_;
    std::unique_ptr<ZScaleSampler> zscale_;
    std::unique_ptr<PercentileInterval> percentile_;
};
