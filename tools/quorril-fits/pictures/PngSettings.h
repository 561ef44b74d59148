// How hard the host's PNG writers compress: zlib's level and strategy and the PNG row
// filter, chosen by measurement on sky images (noise and stars) and smooth ones
// (bench/png/README.md has the figures).
#pragma once

#include <string>

enum class PngCompression {
    Balanced,  // the default: about libpng's own sizes, several times faster
    Fast,      // the fastest that still compresses: larger files, smooth pictures most
    Small,     // the smallest files: slower than libpng's defaults
};

// "balanced", "fast" or "small"; false for any other word.
bool pngCompressionOfName(const std::string& name, PngCompression* mode);

// The row filter of every row (PNG's types 0 to 4), or FILTER_PER_ROW: for each row the one
// whose bytes have the least sum of magnitudes, as libpng's default heuristic chooses.
const int FILTER_PER_ROW = -1;

struct DeflateChoice {
    int level;
    int strategy;  // zlib's Z_DEFAULT_STRATEGY, Z_RLE, ...
    int filter;
};

// For the parallel encoder (ParallelPng.h), which compresses groups of rows on their own:
// each group with first; then, when that left less than a third of its bytes or a quick
// trial of string matching on a sixteenth of the group shrinks it below retryBelow of what
// first gave (the rows repeat themselves, as smooth pictures do, and noise does not), once
// more with retry, keeping the smaller.
struct PngSettings {
    DeflateChoice first;
    bool hasRetry;
    DeflateChoice retry;
    double retryBelow;
};
PngSettings pngSettingsFor(PngCompression mode, int bits);
