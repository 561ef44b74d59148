// What the filter's header reader must make of a fixture file, derived from the header
// units astropy found in it and the reader's rules, never from the filter's own output.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "Manifest.h"

namespace conformance {

struct ExpectedPage {
    const Unit* unit;  // the header unit the page comes from
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t rowBytes;
    int32_t rowsInFile;  // complete rows before the end of the file
    int32_t loadResult;  // 1, or -7 when the file ends inside the page's data
};

struct Expected {
    int32_t fileResult;  // 1, or the code that fltInfo and fltLoad give for every page
    std::vector<ExpectedPage> pages;
};

// The rules: page 1 is the primary image; BITPIX must be 8, 16 or 32 there (else -27), NAXIS
// must not be 0 (-144) and no axis after the second may exceed 1 (-11); NAXIS = 1 gives
// height 1. Only when the primary's EXTEND is T does the reader walk on, block by block from
// behind the data it computed: a block that begins an IMAGE extension header lying whole in
// the file is read (any BITPIX but 8, 16 or 32 fails the whole file with -27) and becomes a
// page unless it has NAXIS = 0 or an axis after the second above 1; the walk then goes on
// behind the data it computed for that header. Every other block is passed over.
Expected expectedFor(const FixtureFile& file);

}  // namespace conformance
