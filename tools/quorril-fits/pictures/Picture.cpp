/*
 * Finds the smallest and largest sample of one row in the sample's own type, chosen by depth and
 * sign, then widens the caller's range by them, so that calls over successive rows gather the
 * range of a whole picture.
 */
#include "pictures/Picture.h"

namespace {

template <typename T>
void widen(const uint8_t* row, int32_t width, SampleRange* range) {
    T low, high;
    memcpy(&low, row, sizeof low);
    high = low;
    for (int32_t x = 1; x < width; ++x) {
        T v;
        memcpy(&v, row + (size_t)x * sizeof v, sizeof v);
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
    if (low < range->low) range->low = low;
    if (high > range->high) range->high = high;
}

}  // namespace

void addRowToRange(const PictureShape& shape, const uint8_t* row, SampleRange* range) {
    // widen reads sample 0 before its loop, so a row without samples must not reach it.
    if (shape.width <= 0) return;
    switch (shape.bits) {
    case 8: widen<uint8_t>(row, shape.width, range); break;
    case 16: widen<uint16_t>(row, shape.width, range); break;
    default:
        if (shape.isSigned) widen<int32_t>(row, shape.width, range);
        else widen<uint32_t>(row, shape.width, range);
        break;
    }
}
