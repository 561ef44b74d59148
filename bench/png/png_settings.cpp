// Times libpng's writing of one grey picture under several compression settings, into a
// sink that only counts the bytes (no file, so the figures are the encoder's alone).
//
//   png_settings SAMPLES WIDTH HEIGHT BITS REPS SETTING...
//
// SAMPLES holds the rows in the host's representation (8 bits, or 16 bits in machine
// order, swapped by libpng). A SETTING is "LEVEL,STRATEGY,FILTERS" (STRATEGY default,
// filtered, rle, huffman or fixed; FILTERS none, sub, up, avg, paeth or all, or several
// joined by +), "libpng" for libpng's own defaults, "mode:NAME" for the host's modes as
// libpng could take them (applyPngSettings below), or "parallel:NAME:THREADS" for the
// host's parallel encoder (pictures/ParallelPng.h). Prints, per setting and repetition,
// "SETTING time SECONDS bytes BYTES".
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "pictures/ParallelPng.h"
#include "pictures/PngSettings.h"

namespace {

struct Sink {
    size_t bytes = 0;
};

void countBytes(png_structp png, png_bytep, size_t length) {
    ((Sink*)png_get_io_ptr(png))->bytes += length;
}

void noFlush(png_structp) {}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

bool parseFilters(const std::string& text, int* mask) {
    const char* names[] = {"none", "sub", "up", "avg", "paeth", "all"};
    const int masks[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                         PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    *mask = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('+', start);
        std::string name = text.substr(start, end == std::string::npos ? end : end - start);
        int i = 0;
        while (i < 6 && name != names[i]) ++i;
        if (i == 6) return false;
        *mask |= masks[i];
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

// The host's modes as one libpng could take them, one choice for the whole picture (libpng
// cannot change it per group): at 16 bits the balanced mode's retry (level 4 after sub),
// at 8 bits its first choice (Z_RLE after average); the other modes as they are.
void applyPngSettings(png_structp png, PngCompression mode, int bits) {
    static const int FILTER_MASKS[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                 PNG_FILTER_PAETH};
    PngSettings settings = pngSettingsFor(mode, bits);
    DeflateChoice choice = settings.hasRetry && bits == 16 ? settings.retry : settings.first;
    png_set_compression_level(png, choice.level);
    png_set_compression_strategy(png, choice.strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE,
                   choice.filter == FILTER_PER_ROW ? PNG_ALL_FILTERS : FILTER_MASKS[choice.filter]);
}

// Applies a setting's words to png; false when they are not understood.
bool applySetting(png_structp png, const std::string& setting, int bitsOfSetting) {
    if (setting == "libpng") return true;
    if (setting.compare(0, 5, "mode:") == 0) {
        PngCompression mode;
        if (!pngCompressionOfName(setting.substr(5), &mode)) return false;
        applyPngSettings(png, mode, bitsOfSetting);
        return true;
    }
    size_t a = setting.find(','), b = setting.find(',', a + 1);
    if (a == std::string::npos || b == std::string::npos) return false;
    int level = atoi(setting.substr(0, a).c_str());
    std::string strategy = setting.substr(a + 1, b - a - 1);
    const char* strategies[] = {"default", "filtered", "rle", "huffman", "fixed"};
    const int values[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE, Z_HUFFMAN_ONLY, Z_FIXED};
    int s = 0;
    while (s < 5 && strategy != strategies[s]) ++s;
    int filters;
    if (s == 5 || level < 0 || level > 9 || !parseFilters(setting.substr(b + 1), &filters)) {
        return false;
    }
    png_set_compression_level(png, level);
    png_set_compression_strategy(png, values[s]);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    return true;
}

struct Page {
    int width, height, bits;
    std::vector<uint8_t> samples;
};

size_t encodeParallel(const Page& page, const std::string& setting) {
    size_t colon = setting.find(':', 9);
    PngCompression mode;
    if (colon == std::string::npos || !pngCompressionOfName(setting.substr(9, colon - 9), &mode)) {
        return 0;
    }
    size_t rowBytes = (size_t)page.width * (size_t)(page.bits / 8), bytes = 0;
    bool written = writeParallelPng(
        page.width, page.height, page.bits, mode, atoi(setting.c_str() + colon + 1),
        [&](int32_t y) { return page.samples.data() + rowBytes * (size_t)y; },
        [&](const uint8_t*, size_t count) {
            bytes += count;
            return true;
        });
    return written ? bytes : 0;
}

// One encoding; the bytes written, or 0 when libpng failed or the setting is unknown.
size_t encode(const Page& page, const std::string& setting) {
    if (setting.compare(0, 9, "parallel:") == 0) return encodeParallel(page, setting);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Sink sink;
    size_t rowBytes = (size_t)page.width * (size_t)(page.bits / 8);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &sink, countBytes, noFlush);
    if (!applySetting(png, setting, page.bits)) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_IHDR(png, info, (png_uint_32)page.width, (png_uint_32)page.height, page.bits,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (page.bits == 16) png_set_swap(png);
    for (int y = 0; y < page.height; ++y) {
        png_write_row(png, page.samples.data() + rowBytes * (size_t)y);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return sink.bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        fprintf(stderr, "usage: png_settings SAMPLES WIDTH HEIGHT BITS REPS SETTING...\n");
        return 2;
    }
    Page page{atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), {}};
    int reps = atoi(argv[5]);
    if (page.width <= 0 || page.height <= 0 || (page.bits != 8 && page.bits != 16) || reps < 1) {
        fprintf(stderr, "png_settings: bad size, depth or repetitions\n");
        return 2;
    }
    page.samples.resize((size_t)page.width * (size_t)page.height * (size_t)(page.bits / 8));
    FILE* in = fopen(argv[1], "rb");
    if (!in || fread(page.samples.data(), 1, page.samples.size(), in) != page.samples.size()) {
        fprintf(stderr, "png_settings: %s holds fewer samples than asked\n", argv[1]);
        return 1;
    }
    fclose(in);
    for (int i = 6; i < argc; ++i) {
        for (int r = 0; r < reps; ++r) {
            double start = now();
            size_t bytes = encode(page, argv[i]);
            double took = now() - start;
            if (bytes == 0) {
                fprintf(stderr, "png_settings: %s failed\n", argv[i]);
                return 1;
            }
            printf("%s time %.6f bytes %zu\n", argv[i], took, bytes);
            fflush(stdout);
        }
    }
    return 0;
}
