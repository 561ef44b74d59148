/*
 * Turns a unit listing into lines of words and back. encodeUnits writes a head line, one line per
 * unit and a closing word; decodeUnits takes the same words in the same order through Words, which
 * remembers a failure instead of stopping. No word names its field, so a field added or moved on
 * one side must change on the other too. The members listed and lost are not carried and come back
 * with their defaults.
 */
#include "describing/UnitsWire.h"

#include <stdio.h>
#include <stdlib.h>

#include <sstream>

namespace {

const char* const MAGIC = "quorril-fits-units-1";
const char* const END = "end";

// "Hi" becomes x4869, and an empty string the single letter x. Two digits for every byte keep
// spaces and line breaks in a name from splitting a word.
std::string hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "x";  // never empty, so that a word is always there
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool unhex(const std::string& word, std::string* text) {
    // The x and two digits per byte make the length odd: x4869 has 5 characters and passes, x486
    // has 4 and is refused.
    if (word.empty() || word[0] != 'x' || word.size() % 2 != 1) return false;
    text->clear();
    for (size_t k = 1; k < word.size(); k += 2) {
        int value = 0;
        for (size_t j = k; j < k + 2; ++j) {
            char c = word[j];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        *text += (char)value;
    }
    return true;
}

std::string real(double value) {
    char text[64];
    snprintf(text, sizeof text, "%a", value);
    return text;
}

// Reads the next word of the stream as each kind; any failure marks the stream bad.
struct Words {
    std::istringstream in;
    // Only ever goes from true to false, so a caller may read several words and test once. Until
    // then a failed read still returns a value, such as 0 for a missing integer.
    bool good = true;
    explicit Words(const std::string& text) : in(text) {}
    std::string word() {
        std::string w;
        if (!(in >> w)) good = false;
        return w;
    }
    long long integer() {
        std::string w = word();
        char* end = nullptr;
        long long value = strtoll(w.c_str(), &end, 10);
        // The whole word must be consumed: 12 passes, 12x leaves end on the x and marks the stream
        // bad.
        if (w.empty() || *end) good = false;
        return value;
    }
    double realNumber() {
        std::string w = word();
        char* end = nullptr;
        double value = strtod(w.c_str(), &end);
        if (w.empty() || *end) good = false;
        return value;
    }
    bool flag() {
        long long value = integer();
        if (value != 0 && value != 1) good = false;
        return value == 1;
    }
    std::string text() {
        std::string value;
        if (!unhex(word(), &value)) good = false;
        return value;
    }
};

}  // namespace

std::string encodeUnits(const UnitList& list) {
    std::ostringstream out;
    out << MAGIC << ' ' << (int)list.opened << ' ' << hex(list.problem) << ' ' << (int)list.packed
        << ' ' << (int)list.overLimit << ' ' << hex(list.unpackProblem) << ' ' << list.units.size()
        << '\n';
    for (const Unit& u : list.units) {
        out << u.index << ' ' << (int)u.kind << ' ' << (int)u.tileCompressed << ' ' << u.bitpix
            << ' ' << u.axes.size();
        for (int64_t axis : u.axes) out << ' ' << axis;
        out << ' ' << (int)u.hasExtname << ' ' << hex(u.extname) << ' ' << u.headerBytes << ' '
            << u.dataBytes << ' ' << u.dataPresent << ' ' << real(u.bscale) << ' '
            << real(u.bzero) << ' ' << (int)u.range.read << ' ' << hex(u.range.skipped) << ' '
            << u.range.finite << ' ' << real(u.range.low) << ' ' << real(u.range.high) << '\n';
    }
    out << END << '\n';
    return out.str();
}

bool decodeUnits(const std::string& text, UnitList* list) {
    Words in(text);
    UnitList got;
    if (in.word() != MAGIC) return false;
    got.opened = in.flag();
    got.problem = in.text();
    got.packed = in.flag();
    got.overLimit = in.flag();
    got.unpackProblem = in.text();
    long long count = in.integer();
    // Tested before the loop, since count decides how many units are read and stored.
    if (!in.good || count < 0 || count > UNITS_LISTED) return false;
    for (long long k = 0; k < count && in.good; ++k) {
        Unit u;
        u.index = (int)in.integer();
        long long kind = in.integer();
        // Checked before the cast, so that kind holds one of the four declared values.
        if (kind < (int)UnitKind::Image || kind > (int)UnitKind::RandomGroups) return false;
        u.kind = (UnitKind)kind;
        u.tileCompressed = in.flag();
        u.bitpix = (int)in.integer();
        long long axes = in.integer();
        if (axes < 0 || axes > 999) return false;
        for (long long a = 0; a < axes && in.good; ++a) u.axes.push_back(in.integer());
        u.hasExtname = in.flag();
        u.extname = in.text();
        u.headerBytes = in.integer();
        u.dataBytes = in.integer();
        u.dataPresent = in.integer();
        u.bscale = in.realNumber();
        u.bzero = in.realNumber();
        u.range.read = in.flag();
        u.range.skipped = in.text();
        u.range.finite = in.integer();
        u.range.low = in.realNumber();
        u.range.high = in.realNumber();
        // A table's line names its two axes.
        bool table = u.kind == UnitKind::AsciiTable || u.kind == UnitKind::BinaryTable;
        if (table && u.axes.size() != 2) return false;
        got.units.push_back(u);
    }
    // A cut inside the last number can still leave a valid one, as 0x1.8p+1 cut to 0x1; the
    // missing closing word then shows it.
    if (!in.good || in.word() != END) return false;
    std::string rest;
    // The caller's list is assigned only after this last test, so a refusal leaves it as it was.
    if (in.in >> rest) return false;
    *list = got;
    return true;
}
