/*
 * Widens a running range by one row, reading samples in the type the shape gives; isSigned counts
 * only when bits is neither 8 nor 16.
 */
#include "pictures/Picture.h"

void addRowToRange(const PictureShape& shape, const uint8_t* row, SampleRange* range) {
    int64_t* low = &range->low;
    int64_t* high = &range->high;
    switch (shape.bits) {
    case 8: widenToRow<uint8_t>(row, shape.width, low, high); break;
    case 16: widenToRow<uint16_t>(row, shape.width, low, high); break;
    default:
        if (shape.isSigned) widenToRow<int32_t>(row, shape.width, low, high);
        else widenToRow<uint32_t>(row, shape.width, low, high);
        break;
    }
}
