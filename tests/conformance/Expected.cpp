#include "Expected.h"

#include "KrnResult.h"

namespace conformance {

namespace {

const int64_t BLOCK = 2880;

bool isSupportedDepth(int32_t bits) { return bits == 8 || bits == 16 || bits == 32; }

int64_t alignBlock(int64_t position) { return (position + BLOCK - 1) / BLOCK * BLOCK; }

// What the axes after the second make of a unit, the first that is not 1 (or below) deciding:
// a 0 means no data at all, like NAXIS = 0; a length above 1 is a cube.
int32_t laterAxesResult(const Unit& unit) {
    for (size_t k = 2; k < unit.axes.size(); ++k) {
        if (unit.axes[k] == 0) return FLT_ERR_NOT_SUPPORTED;
        if (unit.axes[k] > 1) return FLT_ERR_DIMENSIONS;
    }
    return FLT_SUCCESS;
}

bool hasNoData(const Unit& unit) {
    return unit.axes.empty() || laterAxesResult(unit) == FLT_ERR_NOT_SUPPORTED;
}

// The width and height the reader takes from a header's axes: both 1 when NAXIS is 0 (the
// axis reading sets them before it refuses), height 1 when NAXIS is 1.
void readerAxes(const Unit& unit, int64_t* width, int64_t* height) {
    *width = unit.axes.empty() ? 1 : unit.axes[0];
    *height = unit.axes.size() > 1 ? unit.axes[1] : 1;
}

ExpectedPage pageOf(const Unit& unit, int64_t fileSize) {
    int64_t width, height;
    readerAxes(unit, &width, &height);
    ExpectedPage page;
    page.unit = &unit;
    page.width = (int32_t)width;
    page.height = (int32_t)height;
    page.bitsPerPixel = unit.bitpix;
    page.rowBytes = unit.bitpix / 8 * page.width;
    int64_t present = fileSize > unit.data ? fileSize - unit.data : 0;
    int64_t rows = page.rowBytes > 0 ? present / page.rowBytes : page.height;
    page.rowsInFile = rows < page.height ? (int32_t)rows : page.height;
    page.loadResult = page.rowsInFile < page.height ? FLT_ERR_FILE_READ : FLT_SUCCESS;
    return page;
}

// Where the reader goes on after a header unit: behind the data size it computes from
// BITPIX and the two axes it read, which is not the unit's true size for a cube (one
// plane). A unit with NAXIS = 0, or a later axis of 0, has no data.
int64_t behindReaderData(const Unit& unit) {
    int64_t width, height;
    readerAxes(unit, &width, &height);
    if (hasNoData(unit)) width = height = 0;
    return alignBlock(unit.data + unit.bitpix / 8 * width * height);
}

const Unit* unitAt(const FixtureFile& file, int64_t position) {
    for (const Unit& unit : file.units) {
        if (unit.header == position) return &unit;
    }
    return nullptr;
}

}  // namespace

Expected expectedFor(const FixtureFile& file) {
    Expected e{FLT_SUCCESS, {}};
    const Unit& primary = file.units[0];
    if (file.size < primary.cardsEnd) return Expected{FLT_ERR_FILE_READ, {}};
    if (!isSupportedDepth(primary.bitpix)) return Expected{FLT_ERR_BITS_PER_PIXEL, {}};
    if (primary.axes.empty()) return Expected{FLT_ERR_NOT_SUPPORTED, {}};
    if (laterAxesResult(primary) != FLT_SUCCESS) return Expected{laterAxesResult(primary), {}};
    e.pages.push_back(pageOf(primary, file.size));
    if (primary.extend != 'T') return e;
    // The walk over blocks: a block that begins no header (data, or the rest of a header)
    // costs one card and leads to the next block; no data block of the fixtures begins
    // with an XTENSION card.
    for (int64_t position = behindReaderData(primary); position < file.size;) {
        const Unit* unit = unitAt(file, position);
        if (!unit || unit->type != "IMAGE") {
            position += BLOCK;
            continue;
        }
        if (file.size < unit->cardsEnd) break;  // the file ends inside this header
        if (!isSupportedDepth(unit->bitpix)) return Expected{FLT_ERR_BITS_PER_PIXEL, {}};
        if (!unit->axes.empty() && laterAxesResult(*unit) == FLT_SUCCESS) {
            e.pages.push_back(pageOf(*unit, file.size));
        }
        position = behindReaderData(*unit);
    }
    return e;
}

}  // namespace conformance
