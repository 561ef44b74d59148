/*
 * Turns rows of samples into grey bytes through tables built once in the constructor. Samples of 8
 * or 16 bits index a table of every value; other depths are read as 32-bit integers and placed
 * among 255 rising thresholds, with buckets giving that search a close start.
 */
#include "previews/GreyMap.h"
#include "pictures/SampleRows.h"

#include <math.h>

namespace {

const int64_t BEYOND_SAMPLES = (int64_t)INT32_MAX + 1;
const int64_t BUCKET_COUNT = 4096;

}  // namespace

GreyMap::GreyMap(DisplayLimits limits, Curve curve, int32_t bits)
    : limits_(limits), curve_(curve), bits_(bits) {
    if (bits == 8 || bits == 16) {
        table_.resize(bits == 8 ? 256 : 65536);
        for (size_t v = 0; v < table_.size(); ++v) table_[v] = grey((double)v);
    } else {
        prepareThresholds();
    }
}

uint8_t GreyMap::grey(double value) const {
    double width = limits_.high - limits_.low;
    // An empty or reversed interval becomes a step at low, which also avoids dividing by zero.
    if (!(width > 0)) return value > limits_.low ? 255 : 0;
    double y = applyCurve(curve_, (value - limits_.low) / width);
    return (uint8_t)floor(255 * y + 0.5);
}

void GreyMap::prepareThresholds() {
    thresholds_.assign(257, BEYOND_SAMPLES);
    for (int g = 1; g <= 255; ++g) {
        // The grey never falls as the sample grows: bisect for the first sample that reaches g.
        int64_t below = (int64_t)INT32_MIN - 1, at = BEYOND_SAMPLES;
        while (at - below > 1) {
            int64_t middle = below + (at - below) / 2;
            if (grey((double)middle) >= g) at = middle;
            else below = middle;
        }
        thresholds_[(size_t)g] = at;
    }
    int64_t first = thresholds_[1], last = thresholds_[255];
    if (first >= last) return;  // at most one step: no buckets needed
    while (((last - first) >> shift_) >= BUCKET_COUNT) ++shift_;
    // A span of 10000, for example, shifts by 2 and gives 2501 buckets of 4 samples.
    bucketGrey_.resize((size_t)(((last - first) >> shift_) + 1));
    uint8_t g = 1;  // the grey of thresholds_[1]
    for (size_t k = 0; k < bucketGrey_.size(); ++k) {
        int64_t start = first + ((int64_t)k << shift_);
        while (g < 255 && start >= thresholds_[(size_t)g + 1]) ++g;
        bucketGrey_[k] = g;
    }
}

uint8_t GreyMap::greyOf32(int64_t v) const {
    if (v < thresholds_[1]) return 0;
    if (v >= thresholds_[255]) return 255;
    // The bucket holds the grey of its first sample, so the walk only goes up; v below
    // thresholds_[255] ends it before index 256.
    size_t g = bucketGrey_[(size_t)((v - thresholds_[1]) >> shift_)];
    while (v >= thresholds_[g + 1]) ++g;
    return (uint8_t)g;
}

void GreyMap::mapRow(const uint8_t* row, int32_t width, uint8_t* grey) const {
    if (bits_ == 8) {
        for (int32_t x = 0; x < width; ++x) grey[x] = table_[row[x]];
    } else if (bits_ == 16) {
        for (int32_t x = 0; x < width; ++x) grey[x] = table_[sampleAt<uint16_t>(row, (size_t)x)];
    } else {
        for (int32_t x = 0; x < width; ++x) grey[x] = greyOf32(sampleAt<int32_t>(row, (size_t)x));
    }
}
