#include "describing/CopyPlans.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "FilterLimits.h"
#include "PlatformCalls.h"
#include "describing/ShellWords.h"
#include "input/InputStem.h"

const int64_t LARGEST_PLANE = INT32_MAX / 4;

namespace {

// Scaled values fill -2e9 to 2e9: within the 32-bit integers whatever the rounding.
const double SCALED_SPAN = 4e9;
const char* const SCALED_LOWEST = "2000000000";

std::string number(double value, int digits) {
    char text[40];
    snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

bool exists(const std::string& name) { return nameTaken(name); }

// Room for "-UNIT_COPY.fits" within the 255 bytes of a file name.
const size_t LONGEST_BASE = 200;

// The most that CFITSIO takes of a file name (FLEN_FILENAME less its terminating zero).
const size_t LONGEST_CFITSIO_NAME = 1024;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool beginsWithoutCase(const std::string& text, const char* start) {
    size_t n = strlen(start);
    return text.size() >= n && strncasecmp(text.c_str(), start, n) == 0;
}

// The base of the output names: the input's stem, with only characters that neither the
// shell nor CFITSIO reads.
std::string baseName(const std::string& path) {
    std::string name = inputStem(path).substr(0, LONGEST_BASE);
    for (char& c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-' || c == '+';
        if (!plain) c = '_';
    }
    // Not an option of imcopy, nor a hidden file.
    if (name.empty() || name[0] == '-' || name[0] == '.') name = "unit" + name;
    return name;
}

bool isCube(const Unit& unit) {
    for (size_t k = 2; k < unit.axes.size(); ++k) {
        if (unit.axes[k] > 1) return true;
    }
    return false;
}

// Whether the filter reads the copy of the unit at bits per sample as a page: its size rule,
// with the data after the copy's header, which is the unit's, maybe a block longer.
bool filterReadsCopy(const Unit& unit, int bits) {
    int64_t width = unit.axes[0], height = unit.axes.size() > 1 ? unit.axes[1] : 1;
    return filterCarries(bits, width, height, unit.headerBytes + FITS_BLOCK);
}

// CFITSIO's pixel filter that brings the values to 32-bit integers: exact when they fit,
// else scaled from the unit's range to -2e9 to 2e9. A unit with BSCALE or BZERO has them
// copied into the output, where CFITSIO applies them once more as it writes; the
// expression undoes that, so that the stored integers are the ones given here.
struct PixelFilter {
    std::string syntax;  // "[pixj ...]"
    std::string note;    // what it did to the values, in words
    bool scaled;
};

PixelFilter pixelFilter(const Unit& unit) {
    const ValueRange& r = unit.range;
    bool plain = unit.bscale == 1 && unit.bzero == 0;
    std::string values = "values " + number(r.low, 9) + " to " + number(r.high, 9);
    if (unit.bitpix == 64 && plain && r.low >= INT32_MIN && r.high <= INT32_MAX) {
        return {"[pixj X]", values + ", exactly as 32-bit integers", false};
    }
    PixelFilter filter{"", "", true};
    std::string expression;
    if (r.high == r.low) {
        filter.note = "every value " + number(r.low, 9) + ", stored as 0";
        expression = "0 * X";
    } else {
        // v - LOW, written without a double sign.
        std::string minusLow = r.low < 0 ? " + " + number(-r.low, 17) : " - " + number(r.low, 17);
        std::string factor = number(SCALED_SPAN / (r.high - r.low), 10);
        expression = "(X" + minusLow + ") * " + factor + " - " + SCALED_LOWEST;
        filter.note = values + ", stored as (v" + minusLow + ") x " + factor + " - " + SCALED_LOWEST;
    }
    if (!plain) {
        expression = number(unit.bzero, 17) + " + " + number(unit.bscale, 17) + " * (" +
                     expression + ")";
    }
    filter.syntax = "[pixj " + expression + "]";
    return filter;
}

UnitPlan planUnit(const std::string& path, const Unit& unit) {
    UnitPlan plan;
    plan.unit = unit;
    if (unit.kind != UnitKind::Image) return plan;
    plan.outcome = unit.dataBytes == 0          ? Outcome::NoData
                   : unit.dataPresent == 0      ? Outcome::HeaderOnly
                   : !unitHasData(unit)         ? Outcome::CutShort
                                                : Outcome::Copied;
    if (plan.outcome != Outcome::Copied) return plan;
    bool integers = filterTakesDepth(unit.bitpix);
    if (!filterReadsCopy(unit, integers ? unit.bitpix : 32)) {
        plan.outcome = Outcome::TooLarge;
        return plan;
    }
    std::string unitSyntax = "[" + std::to_string(unit.index) + "]";
    std::string what = "copied";
    if (isCube(unit)) {
        unitSyntax += "[*,*";
        for (size_t k = 2; k < unit.axes.size(); ++k) unitSyntax += ",1:1";
        unitSyntax += "]";
        what = "plane 1 copied";
        plan.plane = true;
    }
    if (!integers) {
        const ValueRange& r = unit.range;
        if (!r.skipped.empty()) {
            plan.outcome = Outcome::TilesTooLarge;
            return plan;
        }
        if (!r.read || r.finite == 0 || !isfinite(r.high - r.low)) {
            plan.outcome = Outcome::NoValue;
            return plan;
        }
        PixelFilter filter = pixelFilter(unit);
        unitSyntax += filter.syntax;
        what += " (" + filter.note + ")";
        plan.scaled = filter.scaled;
    }
    plan.output = outputNameFor(path, unit.index);
    plan.note = what + " to " + plan.output;
    plan.command = "test -e " + shellWord(plan.output) + " || imcopy " +
                   shellWord(cfitsioNameOf(path).name + unitSyntax) + " " + shellWord(plan.output);
    return plan;
}

}  // namespace

// The name forms, as imcopy of Debian's libcfitsio-bin reads them (each form has a case in
// tests/host/units_tests.py that runs the printed line):
//
// | the name                                        | read as                       | printed as |
// |-------------------------------------------------|-------------------------------|------------|
// | a scheme before the first '/' (ftp:, http:,     | a URL or a driver: the        | ./NAME     |
// |   mem:, shmem:, file:, any word and ':')        |   network, memory, a segment  |            |
// | beginning stdin or stdout (any case), or '-'    | standard input or output      | ./NAME     |
// | beginning with a space, !, ~, $, - or another   | spaces dropped, clobber, home | ./NAME     |
// |   character that is no letter, digit, _ or .    |                               |            |
// | :// anywhere                                    | a URL, even after ./          | none       |
// | [ anywhere                                      | a unit, filter or section     | none       |
// | ( with no ) after it, or ending in )            | a template                    | none       |
// | ending in +N or +                               | unit N                        | none       |
// | ending in a space                               | the space dropped             | none       |
// | ending in .imh                                  | an IRAF image                 | none       |
// | longer than 1024 bytes as printed               | cut short                     | none       |
// | anything else (an absolute path included)       | the file                      | NAME       |
CfitsioName cfitsioNameOf(const std::string& path) {
    CfitsioName result;
    if (path.empty()) {
        result.why = "the file has no name";
        return result;
    }
    size_t slash = path.find('/');
    std::string first = path.substr(0, slash);
    char lead = path[0];
    bool plainStart = (lead >= 'a' && lead <= 'z') || (lead >= 'A' && lead <= 'Z') ||
                      (lead >= '0' && lead <= '9') || lead == '_' || lead == '.' || lead == '/';
    bool fromHere = lead != '/' && (!plainStart || first.find(':') != std::string::npos ||
                                    beginsWithoutCase(path, "stdin") ||
                                    beginsWithoutCase(path, "stdout"));
    result.name = fromHere ? "./" + path : path;
    size_t open = path.find('(');
    size_t plus = path.rfind('+');
    if (path.find("://") != std::string::npos) {
        result.why = "CFITSIO reads :// in a file name as a URL";
    } else if (path.find('[') != std::string::npos) {
        result.why = "CFITSIO reads [ in a file name as its own syntax (a unit, a filter or a "
                     "section)";
    } else if ((open != std::string::npos && path.find(')', open) == std::string::npos) ||
               path.back() == ')') {
        result.why = "CFITSIO reads ( in a file name as the start of a template";
    } else if (plus != std::string::npos &&
               path.find_first_not_of("0123456789", plus + 1) == std::string::npos) {
        result.why = "CFITSIO reads +N at the end of a file name as the number of a unit";
    } else if (path.back() == ' ') {
        result.why = "CFITSIO drops the spaces at the end of a file name";
    } else if (endsWith(path, ".imh")) {
        result.why = "CFITSIO reads a file whose name ends in .imh as an IRAF image";
    } else if (result.name.size() > LONGEST_CFITSIO_NAME) {
        result.why = "CFITSIO takes file names of at most " + std::to_string(LONGEST_CFITSIO_NAME) +
                     " bytes";
    } else {
        result.usable = true;
    }
    return result;
}

std::string outputNameFor(const std::string& path, int unit) {
    std::string stem = baseName(path) + "-" + std::to_string(unit);
    std::string name = stem + ".fits";
    // Bounded by the files of the folder.
    for (int copy = 2; exists(name); ++copy) {
        name = stem + "_" + std::to_string(copy) + ".fits";
    }
    return name;
}

std::vector<UnitPlan> planCopies(const std::string& path, const std::vector<Unit>& units) {
    std::vector<UnitPlan> plans;
    for (const Unit& unit : units) plans.push_back(planUnit(path, unit));
    return plans;
}
