#include "Expected.h"

#include "KrnResult.h"

namespace conformance {

namespace {

bool isSupportedDepth(int32_t bits) { return bits == 8 || bits == 16 || bits == 32; }

bool hasDeepAxis(const Unit& unit) {
    for (size_t k = 2; k < unit.axes.size(); ++k) {
        if (unit.axes[k] > 1) return true;
    }
    return false;
}

ExpectedPage pageOf(const Unit& unit, int64_t fileSize) {
    ExpectedPage page;
    page.unit = &unit;
    page.width = (int32_t)unit.axes[0];
    page.height = unit.axes.size() > 1 ? (int32_t)unit.axes[1] : 1;
    page.bitsPerPixel = unit.bitpix;
    page.rowBytes = unit.bitpix / 8 * page.width;
    int64_t present = fileSize > unit.data ? fileSize - unit.data : 0;
    int64_t rows = page.rowBytes > 0 ? present / page.rowBytes : page.height;
    page.rowsInFile = rows < page.height ? (int32_t)rows : page.height;
    page.loadResult = page.rowsInFile < page.height ? FLT_ERR_FILE_READ : FLT_SUCCESS;
    return page;
}

}  // namespace

Expected expectedFor(const FixtureFile& file) {
    Expected e{FLT_SUCCESS, {}};
    const Unit& primary = file.units[0];
    if (file.size < primary.cardsEnd) return Expected{FLT_ERR_FILE_READ, {}};
    if (!isSupportedDepth(primary.bitpix)) return Expected{FLT_ERR_BITS_PER_PIXEL, {}};
    if (primary.axes.empty()) return Expected{FLT_ERR_NOT_SUPPORTED, {}};
    if (hasDeepAxis(primary)) return Expected{FLT_ERR_DIMENSIONS, {}};
    e.pages.push_back(pageOf(primary, file.size));
    if (primary.extend != 'T') return e;
    for (size_t k = 1; k < file.units.size(); ++k) {
        const Unit& unit = file.units[k];
        if (file.size < unit.cardsEnd) break;  // the file ends inside this header
        if (unit.type != "IMAGE") continue;
        if (!isSupportedDepth(unit.bitpix)) return Expected{FLT_ERR_BITS_PER_PIXEL, {}};
        if (unit.axes.empty() || hasDeepAxis(unit)) continue;
        e.pages.push_back(pageOf(unit, file.size));
    }
    return e;
}

}  // namespace conformance
