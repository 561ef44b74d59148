// What a preview stretch is: an interval that finds the display limits, then a curve.
#pragma once

#include "previews/Curves.h"

enum class IntervalKind { MinMax, ZScale, Percentile };

struct StretchChoice {
    IntervalKind interval = IntervalKind::MinMax;
    double lowPercent = 0.5;  // Percentile only: the limits, in percent of the samples
    double highPercent = 99.5;
    Curve curve = Curve::Linear;
};
