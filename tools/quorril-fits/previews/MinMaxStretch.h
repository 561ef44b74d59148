// The smallest sample black, the largest white: one pass for the interval.
#pragma once

#include "previews/Stretch.h"

class MinMaxStretch : public LinearStretch {
  public:
    using LinearStretch::LinearStretch;
    void passRow(const uint8_t* samples) override { addRowToRange(page, samples, &range); }
    bool endPass() override {
        setInterval(range);
        return false;
    }

  private:
    SampleRange range;
};
