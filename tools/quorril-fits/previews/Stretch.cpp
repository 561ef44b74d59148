#include "previews/Stretch.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

// The sample at the given rank of the sorted samples. 8 and 16 bits count a histogram;
// 32 bits sort keys of 4 bytes a sample (the picture's own size again, no more).
int64_t sampleAtRank(const Picture& picture, size_t rank) {
    if (picture.bits != 32) {
        std::vector<size_t> counts(picture.bits == 8 ? 256 : 65536, 0);
        for (int32_t y = 0; y < picture.height; ++y) {
            const uint8_t* row = picture.row(y);
            for (int32_t x = 0; x < picture.width; ++x) counts[(size_t)sampleValue(picture, row, x)]++;
        }
        size_t seen = 0;
        for (size_t v = 0; v < counts.size(); ++v) {
            seen += counts[v];
            if (seen > rank) return (int64_t)v;
        }
        return (int64_t)counts.size() - 1;
    }
    // Signed samples with the sign bit flipped sort as unsigned keys in the same order.
    uint32_t flip = picture.isSigned ? 0x80000000u : 0;
    std::vector<uint32_t> keys(picture.samples.size() / 4);
    memcpy(keys.data(), picture.samples.data(), picture.samples.size());
    for (uint32_t& k : keys) k ^= flip;
    std::nth_element(keys.begin(), keys.begin() + (ptrdiff_t)rank, keys.end());
    uint32_t v = keys[rank] ^ flip;
    return picture.isSigned ? (int64_t)(int32_t)v : (int64_t)v;
}

// The samples' values at the lower and upper percentile, by nearest rank.
SampleRange percentileRange(const Picture& picture, double lowerPercent, double upperPercent) {
    size_t last = (size_t)picture.width * (size_t)picture.height - 1;
    size_t lowRank = (size_t)floor(lowerPercent / 100.0 * (double)last);
    size_t highRank = (size_t)ceil(upperPercent / 100.0 * (double)last);
    return SampleRange{sampleAtRank(picture, lowRank), sampleAtRank(picture, highRank)};
}

uint8_t scaled(int64_t v, const SampleRange& range) {
    if (v <= range.low) return 0;
    if (v >= range.high) return 255;
    return (uint8_t)floor((double)(v - range.low) * 255.0 / (double)(range.high - range.low) + 0.5);
}

}  // namespace

Picture stretchPicture(const Picture& picture, Stretch stretch) {
    SampleRange range = stretch == Stretch::Percentile ? percentileRange(picture, 0.5, 99.5)
                                                       : sampleRange(picture);
    Picture preview;
    allocatePicture(&preview, picture.width, picture.height, 8, false);
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* from = picture.row(y);
        uint8_t* to = preview.row(y);
        for (int32_t x = 0; x < picture.width; ++x) to[x] = scaled(sampleValue(picture, from, x), range);
    }
    return preview;
}
