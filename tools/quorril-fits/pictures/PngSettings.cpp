#include "pictures/PngSettings.h"

#include <zlib.h>

namespace {

const int kNone = 0, kSub = 1, kUp = 2, kAverage = 3;

// Sky images are noise at their low bits: Z_RLE codes them as well as zlib's string
// matching at 6 to 14 times its speed, after the filter that suits their depth (up for 16
// bits, average for 8). Smooth pictures need string matching: level 4 after sub keeps them
// within 7 % of libpng's size, and it is fast on them.
const DeflateChoice kSkyChoice16 = {1, Z_RLE, kUp};
const DeflateChoice kSkyChoice8 = {1, Z_RLE, kAverage};
const DeflateChoice kSmoothChoice = {4, Z_DEFAULT_STRATEGY, kSub};

}  // namespace

bool pngCompressionOfName(const std::string& name, PngCompression* mode) {
    if (name == "balanced") *mode = PngCompression::Balanced;
    else if (name == "fast") *mode = PngCompression::Fast;
    else if (name == "small") *mode = PngCompression::Small;
    else return false;
    return true;
}

PngSettings pngSettingsFor(PngCompression mode, int bits) {
    switch (mode) {
    case PngCompression::Fast: return PngSettings{{1, Z_RLE, kNone}, false, {}, 0};
    case PngCompression::Small:
        return PngSettings{{9, Z_FILTERED, kFilterPerRow}, false, {}, 0};
    case PngCompression::Balanced: break;
    }
    return PngSettings{bits == 16 ? kSkyChoice16 : kSkyChoice8, true, kSmoothChoice, 0.85};
}
