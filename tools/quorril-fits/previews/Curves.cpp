/*
 * Clips a sample's place to 0..1 and bends it by the chosen curve, each of which leaves 0 and 1
 * fixed.
 */
#include "previews/Curves.h"

#include <math.h>

namespace {

const double LOG_A = 1000.0;
const double ASINH_A = 0.1;

}  // namespace

double applyCurve(Curve curve, double x) {
    x = x < 0 ? 0 : (x > 1 ? 1 : x);
    double y = x;
    switch (curve) {
    case Curve::Linear: break;
    case Curve::Sqrt: y = sqrt(x); break;
    case Curve::Log: y = log(LOG_A * x + 1) / log(LOG_A + 1); break;
    case Curve::Asinh: y = asinh(x / ASINH_A) / asinh(1 / ASINH_A); break;
    }
    // Rounding may carry the quotient just past 1.
    return y < 0 ? 0 : (y > 1 ? 1 : y);
}
