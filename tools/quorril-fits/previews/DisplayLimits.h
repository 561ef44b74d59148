// The two sample values that a preview shows as black and as white.
#pragma once

struct DisplayLimits {
    double low;
    double high;
};
