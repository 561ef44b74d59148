/*
 * Cuts a path to its last component, then strips endings in two passes, compression before FITS.
 */
#include "input/InputStem.h"

namespace {

// Whether text ends in `end` (lower case) in any letter case, with something before it.
bool endsWithNoCase(const std::string& text, const std::string& end) {
    // A file named just ".fits" keeps its name.
    if (text.size() <= end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char a = text[text.size() - end.size() + i], b = end[i];
        if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

std::string inputStem(const std::string& path) {
    // With no slash, npos + 1 wraps to 0 and the whole path is kept.
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (const char* end : {".gz", ".bz2", ".z", ".fz"}) {
        if (endsWithNoCase(name, end)) name.resize(name.size() - std::string(end).size());
    }
    // Each ending is tried once, in this order: "a.fits.fit" becomes "a.fits".
    for (const char* end : {".fits", ".fit", ".fts", ".hdr"}) {
        if (endsWithNoCase(name, end)) name.resize(name.size() - std::string(end).size());
    }
    return name;
}
