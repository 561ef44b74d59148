/*
 * Widens one running pair of 64-bit bounds row by row, reading samples by their depth; bounds
 * still crossed at the end mean no sample arrived.
 */
#include "previews/MinMaxInterval.h"
#include "pictures/SampleRows.h"

void MinMaxInterval::addRow(const uint8_t* row, int32_t width) {
    switch (bits_) {
    case 8: widenToRow<uint8_t>(row, width, &low_, &high_); break;
    case 16: widenToRow<uint16_t>(row, width, &low_, &high_); break;
    default: widenToRow<int32_t>(row, width, &low_, &high_); break;
    }
}

DisplayLimits MinMaxInterval::limits() const {
    if (low_ > high_) return DisplayLimits{0, 0};
    return DisplayLimits{(double)low_, (double)high_};
}
