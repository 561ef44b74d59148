// A file's units in words (a line each) and as JSON, for refusals and 'info --units'.
#pragma once

#include <string>
#include <vector>

#include "describing/Units.h"

// The axis lengths, "100 x 100 x 3"; "no axes" for none.
std::string shapeOf(const std::vector<int64_t>& axes);

// "[1] image, BITPIX -32, 100 x 100, EXTNAME 'SCI'", with what is missing of its data.
std::string unitLine(const Unit& unit);

// The units as a JSON list of {"index", "kind", "bitpix", "axes", "extname", "hasData"}.
std::string unitsJson(const std::vector<Unit>& units);
