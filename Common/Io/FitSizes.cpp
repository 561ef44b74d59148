// Size checks of a header unit; every product is formed in 64 bits before it is range-checked.
#include "FitSizes.h"

namespace {

bool isNonNegativeInt32(int64_t v) { return v >= 0 && v <= INT32_MAX; }

}  // namespace

int32_t fitUnitDataSize(int32_t bits, int32_t width, int32_t height, int32_t dataOffset) {
    if (width < 0 || height < 0) return -1;
    int64_t rowBits = (int64_t)bits * width;
    if (!isNonNegativeInt32(rowBits)) return -1;
    // Each factor is below 2^31, so each product stays below 2^62.
    int64_t dataSize = (int64_t)(bits / 8) * height * width;
    int64_t imageSize = (rowBits + 31) / 32 * 4 * height;
    if (!isNonNegativeInt32(dataSize) || !isNonNegativeInt32(imageSize) ||
        !isNonNegativeInt32(dataOffset + dataSize)) {
        return -1;
    }
    return (int32_t)dataSize;
}
