// A unit listing as plain text, for the pipe between CFITSIO's process and the host: words
// separated by spaces, strings in hexadecimal, numbers in C's notation (doubles as %a, so
// that every bit comes back). Nothing of the listing's own bytes can be read as structure.
#pragma once

#include <string>

#include "describing/Units.h"

std::string encodeUnits(const UnitList& list);

// False when text is no whole listing (cut short, or not one of ours): nothing of it is
// then trusted.
bool decodeUnits(const std::string& text, UnitList* list);
