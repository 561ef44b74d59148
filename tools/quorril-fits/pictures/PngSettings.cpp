#include "pictures/PngSettings.h"

#include <zlib.h>

namespace {

const int ROW_FILTER_NONE = 0, ROW_FILTER_SUB = 1, ROW_FILTER_UP = 2, ROW_FILTER_AVERAGE = 3;

// Sky images are noise at their low bits: Z_RLE codes them as well as zlib's string
// matching at 6 to 14 times its speed, after the filter that suits their depth (up for 16
// bits, average for 8). Smooth pictures need string matching: level 4 after sub keeps them
// within 7 % of libpng's size, and it is fast on them.
const DeflateChoice SKY_CHOICE_16 = {1, Z_RLE, ROW_FILTER_UP};
const DeflateChoice SKY_CHOICE_8 = {1, Z_RLE, ROW_FILTER_AVERAGE};
const DeflateChoice SMOOTH_CHOICE = {4, Z_DEFAULT_STRATEGY, ROW_FILTER_SUB};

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
    case PngCompression::Fast: return PngSettings{{1, Z_RLE, ROW_FILTER_NONE}, false, {}, 0};
    case PngCompression::Small:
        return PngSettings{{9, Z_FILTERED, FILTER_PER_ROW}, false, {}, 0};
    case PngCompression::Balanced: break;
    }
    return PngSettings{bits == 16 ? SKY_CHOICE_16 : SKY_CHOICE_8, true, SMOOTH_CHOICE, 0.85};
}
