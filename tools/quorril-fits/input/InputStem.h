// The name that outputs made from an input begin with: the input's own name, without its
// folder and its compression and FITS endings ("m31" for "data/m31.fits.gz").
#pragma once

#include <string>

std::string inputStem(const std::string& path);
