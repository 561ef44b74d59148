/*
 * Assembles FITS files in memory as one growing byte string. The card helpers format 80-byte
 * header records, the Fits methods append them and pad to 2880-byte blocks, and the unit builders
 * chain those steps. Padding is measured on the total size, so close each unit with end() or
 * fill() before starting the next. primaryImage writes a header alone; its caller appends the
 * data.
 */
#include "FitsBuilder.h"

namespace fixture {

namespace {
const size_t CARD = 80;
const size_t BLOCK = 2880;

// A size already on a boundary gains nothing. Five cards and END make 480 bytes, so 2400 are
// added.
void padTo(std::string& s, char c) {
    if (s.size() % BLOCK) s.append(BLOCK - s.size() % BLOCK, c);
}

std::string keywordField(const std::string& keyword) {
    std::string k = keyword;
    k.resize(8, ' ');
    return k + "= ";
}
}  // namespace

std::string card(const std::string& text) {
    std::string c = text;
    c.resize(CARD, ' ');
    return c;
}

// Ten bytes of keyword field and twenty of value end at byte 30. The longest int64_t, the negative
// minimum, has exactly 20 characters.
std::string intCard(const std::string& keyword, int64_t value) {
    std::string v = std::to_string(value);
    if (v.size() < 20) v = std::string(20 - v.size(), ' ') + v;
    return card(keywordField(keyword) + v);
}

std::string logicalCard(const std::string& keyword, bool value) {
    return card(keywordField(keyword) + std::string(19, ' ') + (value ? "T" : "F"));
}

std::string stringCard(const std::string& keyword, const std::string& value) {
    std::string v = value;
    if (v.size() < 8) v.resize(8, ' ');
    return card(keywordField(keyword) + "'" + v + "'");
}

Fits& Fits::cards(std::initializer_list<std::string> list) {
    for (const std::string& c : list) bytes += card(c);
    return *this;
}

Fits& Fits::end() {
    bytes += card("END");
    padTo(bytes, ' ');
    return *this;
}

Fits& Fits::data(const std::string& raw) {
    bytes += raw;
    return *this;
}

Fits& Fits::fill() {
    padTo(bytes, '\0');
    return *this;
}

std::string samples(int32_t bits, int32_t width, int32_t height, uint32_t seed) {
    std::string out;
    int32_t bytesPerSample = (bits < 0 ? -bits : bits) / 8;  // floats are stored like integers
    uint32_t count = (uint32_t)width * (uint32_t)height;
    out.reserve(count * bytesPerSample);
    for (uint32_t k = 0; k < count; ++k) {
        // The product wraps modulo 2^32; samples narrower than 32 bits keep just the low bytes of
        // v.
        uint32_t v = (k + 1) * 2654435761u ^ seed * 40503u;
        for (int32_t b = bytesPerSample - 1; b >= 0; --b) out += (char)(uint8_t)(v >> (8 * b));
    }
    return out;
}

Fits& primaryImage(Fits& f, int32_t bits, int32_t width, int32_t height, bool extend) {
    f.cards({logicalCard("SIMPLE", true), intCard("BITPIX", bits), intCard("NAXIS", 2),
             intCard("NAXIS1", width), intCard("NAXIS2", height)});
    if (extend) f.cards({logicalCard("EXTEND", true)});
    return f.end();
}

Fits& imageExtension(Fits& f, int32_t bits, int32_t width, int32_t height, uint32_t seed) {
    f.cards({stringCard("XTENSION", "IMAGE"), intCard("BITPIX", bits), intCard("NAXIS", 2),
             intCard("NAXIS1", width), intCard("NAXIS2", height), intCard("PCOUNT", 0),
             intCard("GCOUNT", 1)});
    return f.end().data(samples(bits, width, height, seed)).fill();
}

// The single column spans the row, so TFORM1 agrees with NAXIS1: 10 bytes by 3 rows gives 10B, 30
// data bytes and 2850 of fill.
Fits& tableExtension(Fits& f, int32_t rowBytes, int32_t rows) {
    f.cards({stringCard("XTENSION", "BINTABLE"), intCard("BITPIX", 8), intCard("NAXIS", 2),
             intCard("NAXIS1", rowBytes), intCard("NAXIS2", rows), intCard("PCOUNT", 0),
             intCard("GCOUNT", 1), intCard("TFIELDS", 1),
             stringCard("TFORM1", std::to_string(rowBytes) + "B")});
    return f.end().data(std::string((size_t)rowBytes * rows, '\x5a')).fill();
}

}  // namespace fixture
