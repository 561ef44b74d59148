// Builds FITS files for tests from readable card lists.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>

namespace fixture {

// One 80-byte card: text padded with blanks (or cut) to 80 bytes.
std::string card(const std::string& text);
// "KEYWORD = value" with the value right-aligned to byte 30, as the FITS standard's fixed format.
std::string intCard(const std::string& keyword, int64_t value);
std::string logicalCard(const std::string& keyword, bool value);
// "KEYWORD = 'value'" with the quoted value from byte 11.
std::string stringCard(const std::string& keyword, const std::string& value);

// A file assembled unit by unit.
struct Fits {
    std::string bytes;

    Fits& cards(std::initializer_list<std::string> list);
    // The END card, then blanks to the block boundary.
    Fits& end();
    Fits& data(const std::string& raw);
    // Zero bytes up to the block boundary.
    Fits& fill();
};

// Stored samples (big-endian) of a width x height image of the given depth; sample k of
// the image has a value derived from k and seed, so that rows differ from one another.
std::string samples(int32_t bits, int32_t width, int32_t height, uint32_t seed = 1);

// A primary header with BITPIX, NAXIS 2, NAXIS1, NAXIS2 and optionally EXTEND = T, ended.
Fits& primaryImage(Fits& f, int32_t bits, int32_t width, int32_t height, bool extend);
// An IMAGE extension header with its data (samples with the given seed) and fill.
Fits& imageExtension(Fits& f, int32_t bits, int32_t width, int32_t height, uint32_t seed = 2);
// A BINTABLE extension of rows x rowBytes bytes of data, with fill.
Fits& tableExtension(Fits& f, int32_t rowBytes, int32_t rows);

}  // namespace fixture
