#include "previews/Stretch.h"

#include <math.h>

#include "previews/MinMaxStretch.h"
#include "previews/PercentileStretch.h"

uint8_t LinearStretch::scaled(int64_t v) const {
    if (v <= interval.low) return 0;
    if (v >= interval.high) return 255;
    return (uint8_t)floor((double)(v - interval.low) * 255.0 / span + 0.5);
}

void LinearStretch::setInterval(const SampleRange& found) {
    interval = found;
    span = (double)(found.high - found.low);
    if (page.bits == 32) return;
    // 8 and 16-bit samples: every value looked up once, here, rather than per sample.
    size_t values = page.bits == 8 ? 256 : 65536;
    table.reset(new uint8_t[values]);
    for (size_t v = 0; v < values; ++v) table[v] = scaled((int64_t)v);
}

void LinearStretch::mapRow(const uint8_t* samples, uint8_t* preview) const {
    const int32_t width = page.width;
    if (page.bits == 8) {
        for (int32_t x = 0; x < width; ++x) preview[x] = table[samples[x]];
    } else if (page.bits == 16) {
        for (int32_t x = 0; x < width; ++x) {
            uint16_t v;
            memcpy(&v, samples + 2 * (size_t)x, 2);
            preview[x] = table[v];
        }
    } else {
        for (int32_t x = 0; x < width; ++x) preview[x] = scaled(sampleValue(page, samples, x));
    }
}

std::unique_ptr<PreviewStretch> makeStretch(Stretch stretch, const PictureShape& page) {
    switch (stretch) {
    case Stretch::Percentile:
        return std::unique_ptr<PreviewStretch>(new PercentileStretch(page, 0.5, 99.5));
    default:
        return std::unique_ptr<PreviewStretch>(new MinMaxStretch(page));
    }
}
