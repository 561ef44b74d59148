/*
 * Keeps a running smallest and largest sample over the rows; widen finds a row's extremes in the
 * sample's own type, then merges them into the 64-bit totals.
 */
#include "previews/MinMaxInterval.h"
#include "previews/SampleRows.h"

namespace {

template <typename Sample>
void widen(const uint8_t* row, int32_t width, int64_t* low, int64_t* high) {
    if (width <= 0) return;
    Sample lo = sampleAt<Sample>(row, 0), hi = lo;
    for (int32_t x = 1; x < width; ++x) {
        Sample v = sampleAt<Sample>(row, (size_t)x);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    if (lo < *low) *low = lo;
    if (hi > *high) *high = hi;
}

}  // namespace

void MinMaxInterval::addRow(const uint8_t* row, int32_t width) {
    switch (bits_) {
    case 8: widen<uint8_t>(row, width, &low_, &high_); break;
    case 16: widen<uint16_t>(row, width, &low_, &high_); break;
    default: widen<int32_t>(row, width, &low_, &high_); break;
    }
}

DisplayLimits MinMaxInterval::limits() const {
    // The starting values leave low_ above high_ until a first sample arrives, which marks an
    // empty page.
    if (low_ > high_) return DisplayLimits{0, 0};
    return DisplayLimits{(double)low_, (double)high_};
}
