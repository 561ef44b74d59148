#include "pictures/Picture.h"

#include <stdint.h>

#include <new>

#include "HostError.h"

void allocatePicture(Picture* picture, int32_t width, int32_t height, int32_t bits,
                     bool isSigned) {
    uint64_t bytes = (uint64_t)(width > 0 ? width : 0) * (uint64_t)(height > 0 ? height : 0) *
                     (uint64_t)(bits / 8);
    if (width <= 0 || height <= 0) {
        throw HostError(EXIT_REFUSED, "a picture of " + std::to_string(width) + " x " +
                                          std::to_string(height) + " samples is empty");
    }
    // Half of the 32-bit address space is as much as this process can hope to hold.
    if (bytes > (uint64_t)INT32_MAX) {
        throw HostError(EXIT_REFUSED, "a picture of " + std::to_string(width) + " x " +
                                          std::to_string(height) + " samples of " +
                                          std::to_string(bits) +
                                          " bits cannot be held by this 32-bit program");
    }
    picture->width = width;
    picture->height = height;
    picture->bits = bits;
    picture->isSigned = isSigned;
    try {
        picture->samples.assign((size_t)bytes, 0);
    } catch (const std::bad_alloc&) {
        throw HostError(EXIT_REFUSED, "there is not enough memory for a picture of " +
                                          std::to_string(width) + " x " +
                                          std::to_string(height) + " samples");
    }
}

SampleRange sampleRange(const Picture& picture) {
    SampleRange range{INT64_MAX, INT64_MIN};
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.row(y);
        for (int32_t x = 0; x < picture.width; ++x) {
            int64_t v = sampleValue(picture, row, x);
            if (v < range.low) range.low = v;
            if (v > range.high) range.high = v;
        }
    }
    return range;
}
