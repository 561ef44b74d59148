/*
 * Forwards rows, pass ends and the request for limits to the one interval finder that the choice
 * selects; the other two pointers stay null.
 */
#include "previews/LimitsFinder.h"

// A negative width counts as 0, so rows then add no samples.
LimitsFinder::LimitsFinder(const StretchChoice& choice, int32_t bits, int32_t width,
                           int32_t height)
    : width_(width > 0 ? width : 0) {
    switch (choice.interval) {
    case IntervalKind::MinMax: minMax_.reset(new MinMaxInterval(bits)); break;
    case IntervalKind::ZScale: zscale_.reset(new ZScaleSampler(bits, width, height)); break;
    case IntervalKind::Percentile:
        percentile_.reset(new PercentileInterval(bits, choice.lowPercent, choice.highPercent));
        break;
    }
}

void LimitsFinder::addRow(const uint8_t* row) {
    if (minMax_) minMax_->addRow(row, width_);
    if (zscale_) zscale_->addRow(row);
    if (percentile_) percentile_->addRow(row, width_);
}

// Only percentiles can ask for another pass; the other intervals finish after one.
bool LimitsFinder::finishPass() { return percentile_ && percentile_->finishPass(); }

DisplayLimits LimitsFinder::limits() const {
    if (minMax_) return minMax_->limits();
    if (zscale_) return zscale_->limits();
    return percentile_->limits();
}
