// The curves a preview applies after its interval, with astropy.visualization's default
// parameters: sqrt(x); log(1000 x + 1) / log(1001); asinh(x / 0.1) / asinh(1 / 0.1).
#pragma once

enum class Curve { Linear, Sqrt, Log, Asinh };

// x is the sample's place in the interval, clipped to 0..1; so is the result.
double applyCurve(Curve curve, double x);
