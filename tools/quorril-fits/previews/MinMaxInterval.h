// The smallest and the largest sample of a page, gathered a row at a time.
#pragma once

#include <stdint.h>

#include "previews/DisplayLimits.h"

class MinMaxInterval {
public:
    explicit MinMaxInterval(int32_t bits) : bits_(bits) {}
    void addRow(const uint8_t* row, int32_t width);
    // (0, 0) when no sample was seen.
    DisplayLimits limits() const;

private:
    int32_t bits_;
    int64_t low_ = INT64_MAX;
    int64_t high_ = INT64_MIN;
};
