// Writes a grey PNG with the parallel encoder, for png_check.py to read back.
//
//   png_tool SAMPLES WIDTH HEIGHT BITS MODE THREADS OUT [REFUSE_AFTER]
//
// SAMPLES holds the rows, from the top, in the host's representation; MODE is balanced,
// fast or small. With REFUSE_AFTER the sink stores that many bytes, then refuses. Exits 0
// when the encoder reports the file written, 1 when it reports a failure.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "pictures/ParallelPng.h"

int main(int argc, char** argv) {
    if (argc != 8 && argc != 9) {
        fprintf(stderr,
                "usage: png_tool SAMPLES WIDTH HEIGHT BITS MODE THREADS OUT [REFUSE_AFTER]\n");
        return 2;
    }
    int32_t width = atoi(argv[2]), height = atoi(argv[3]);
    int bits = atoi(argv[4]), threads = atoi(argv[6]);
    PngCompression mode;
    if (!pngCompressionOfName(argv[5], &mode) || width <= 0 || height <= 0) return 2;
    size_t rowBytes = (size_t)width * (size_t)(bits / 8);
    std::vector<uint8_t> samples(rowBytes * (size_t)height);
    FILE* in = fopen(argv[1], "rb");
    if (!in || fread(samples.data(), 1, samples.size(), in) != samples.size()) return 2;
    fclose(in);
    FILE* out = fopen(argv[7], "wb");
    if (!out) return 2;
    size_t stored = 0, limit = argc == 9 ? (size_t)atoll(argv[8]) : SIZE_MAX;
    bool written = writeParallelPng(
        width, height, bits, mode, threads,
        [&](int32_t y) { return samples.data() + rowBytes * (size_t)y; },
        [&](const uint8_t* bytes, size_t count) {
            if (stored + count > limit) return false;
            stored += count;
            return fwrite(bytes, 1, count, out) == count;
        });
    fclose(out);
    return written ? 0 : 1;
}
