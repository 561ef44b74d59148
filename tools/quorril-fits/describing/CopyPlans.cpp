#include "describing/CopyPlans.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include "FilterLimits.h"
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

bool exists(const std::string& name) {
    struct stat s;
    return lstat(name.c_str(), &s) == 0;
}

// The base of the output names: the input's stem, with only characters that neither the
// shell nor CFITSIO reads.
std::string baseName(const std::string& path) {
    std::string name = inputStem(path);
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
                   shellWord(path + unitSyntax) + " " + shellWord(plan.output);
    return plan;
}

}  // namespace

bool cfitsioNamesLiterally(const std::string& path) {
    if (path.empty() || path[0] == '!' || path[0] == '-' || path[0] == '$' || path[0] == '~') {
        return false;
    }
    return path.find_first_of("[]()") == std::string::npos &&
           path.find("://") == std::string::npos;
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
