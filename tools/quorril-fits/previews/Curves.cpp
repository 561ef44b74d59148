/*
 * Clamps a sample's place to 0..1, bends it by the chosen curve and clamps the result; each curve
 * keeps 0 at 0 and 1 at 1.
 */
#include "previews/Curves.h"

#include <math.h>

namespace {

const double kLogA = 1000.0;
const double kAsinhA = 0.1;

}  // namespace

double applyCurve(Curve curve, double x) {
    x = x < 0 ? 0 : (x > 1 ? 1 : x);
    double y = x;
    switch (curve) {
    case Curve::Linear: break;
    case Curve::Sqrt: y = sqrt(x); break;
    case Curve::Log: y = log(kLogA * x + 1) / log(kLogA + 1); break;
    case Curve::Asinh: y = asinh(x / kAsinhA) / asinh(1 / kAsinhA); break;
    }
    return y < 0 ? 0 : (y > 1 ? 1 : y);
}
