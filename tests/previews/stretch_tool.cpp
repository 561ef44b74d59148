// Drives the preview stretches as the host's load will: a page's rows in stored order
// through LimitsFinder (as many passes as it asks), then each row through GreyMap.
//
//   stretch_tool SAMPLES BITS WIDTH HEIGHT INTERVAL CURVE LOW HIGH GREY
//   stretch_tool --limits TEXT
//
// SAMPLES holds the page's rows back to back in the host's representation (8 and 16 bits
// unsigned, 32 bits signed, machine order); INTERVAL is minmax, zscale or percentile (LOW
// and HIGH its percentages), CURVE linear, sqrt, log or asinh. Writes the grey bytes to GREY
// and prints "limits LOW HIGH" and "passes N". With --limits, prints what the text of
// --limits LOW,HIGH gives: "limits LOW HIGH", or "refused".
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "previews/GreyMap.h"
#include "previews/LimitsFinder.h"

namespace {

bool parseChoice(const char* interval, const char* curve, const char* low, const char* high,
                 StretchChoice* choice) {
    const char* intervals[] = {"minmax", "zscale", "percentile"};
    const char* curves[] = {"linear", "sqrt", "log", "asinh"};
    int i = 0, c = 0;
    while (i < 3 && strcmp(interval, intervals[i]) != 0) ++i;
    while (c < 4 && strcmp(curve, curves[c]) != 0) ++c;
    if (i == 3 || c == 4) return false;
    choice->interval = (IntervalKind)i;
    choice->curve = (Curve)c;
    return parsePercentLimits(std::string(low) + "," + high, &choice->lowPercent,
                              &choice->highPercent);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--limits") == 0) {
        double low, high;
        if (parsePercentLimits(argv[2], &low, &high))
            printf("limits %.17g %.17g\n", low, high);
        else
            printf("refused\n");
        return 0;
    }
    if (argc != 10) {
        fprintf(stderr,
                "usage: stretch_tool SAMPLES BITS WIDTH HEIGHT INTERVAL CURVE LOW HIGH "
                "GREY\n");
        return 2;
    }
    int32_t bits = atoi(argv[2]), width = atoi(argv[3]), height = atoi(argv[4]);
    StretchChoice choice;
    if ((bits != 8 && bits != 16 && bits != 32) || width <= 0 || height <= 0 ||
        !parseChoice(argv[5], argv[6], argv[7], argv[8], &choice)) {
        fprintf(stderr, "stretch_tool: bad arguments\n");
        return 2;
    }
    size_t rowBytes = (size_t)width * (size_t)(bits / 8);
    std::vector<uint8_t> samples(rowBytes * (size_t)height);
    FILE* in = fopen(argv[1], "rb");
    if (!in || fread(samples.data(), 1, samples.size(), in) != samples.size()) {
        fprintf(stderr, "stretch_tool: %s holds fewer samples than asked\n", argv[1]);
        return 1;
    }
    fclose(in);

    LimitsFinder finder(choice, bits, width, height);
    int passes = 0;
    do {
        ++passes;
        for (int32_t y = 0; y < height; ++y) finder.addRow(samples.data() + rowBytes * (size_t)y);
    } while (finder.finishPass());
    DisplayLimits limits = finder.limits();
    GreyMap map(limits, choice.curve, bits);
    std::vector<uint8_t> grey((size_t)width * (size_t)height);
    for (int32_t y = 0; y < height; ++y) {
        map.mapRow(samples.data() + rowBytes * (size_t)y, width,
                   grey.data() + (size_t)width * (size_t)y);
    }
    FILE* out = fopen(argv[9], "wb");
    if (!out || fwrite(grey.data(), 1, grey.size(), out) != grey.size() || fclose(out) != 0) {
        fprintf(stderr, "stretch_tool: %s cannot be written\n", argv[9]);
        return 1;
    }
    printf("limits %.17g %.17g\npasses %d\n", limits.low, limits.high, passes);
    return 0;
}
