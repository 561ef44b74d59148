// A FITS file's header-data units as CFITSIO reads them, numbered as CFITSIO numbers them
// ([0] the primary, [1] the first extension, ...): what a refusal lists and what
// 'info --units' prints. Only the units are read here; the filter stays the one reader of
// pages. readUnits is the work itself, in the calling process; the host asks it through
// listUnits (describing/UnitsProcess.h), in a process of its own.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum class UnitKind { Image, AsciiTable, BinaryTable, RandomGroups };

// The finite values of an image's first plane, read through CFITSIO (BSCALE and BZERO
// applied); NaN and infinities are left out, as CFITSIO takes them for blank pixels.
struct ValueRange {
    bool read = false;   // false: not asked for, or the data could not be read
    std::string skipped;  // why it was not read, when its tiles are too large to read
    int64_t finite = 0;  // how many values are finite
    double low = 0;
    double high = 0;
};

struct Unit {
    int index = 0;
    UnitKind kind = UnitKind::Image;
    bool tileCompressed = false;  // a compressed image, stored as a binary table
    int bitpix = 0;               // of the image (a compressed one: of the image it holds)
    std::vector<int64_t> axes;    // NAXIS1, NAXIS2, ...; a table's are its row bytes and rows
    bool hasExtname = false;
    std::string extname;
    int64_t headerBytes = 0;  // from the start of the header to the start of the data
    int64_t dataBytes = 0;    // what the header declares, without the block fill
    int64_t dataPresent = 0;  // how many of those bytes the file holds
    double bscale = 1;
    double bzero = 0;
    ValueRange range;  // asked for floating-point and 64-bit images only
};

// Data declared and in the file whole.
bool unitHasData(const Unit& unit);

struct UnitList {
    bool listed = true;   // false: this host lists no units (problem says where they are)
    bool opened = false;  // false: CFITSIO cannot read the file at all
    std::string problem;  // CFITSIO's reason, when it cannot open the file or stops early
    std::vector<Unit> units;
    // A gzip file is unpacked by the host, its bytes counted (describing/CountedInflate.h),
    // and CFITSIO reads what came out.
    bool packed = false;
    bool overLimit = false;     // it unpacks to more than LARGEST_UNPACKED
    std::string unpackProblem;  // it could not be unpacked: damaged, cut short, unreadable
    // Why no listing came back from CFITSIO's process (a crash, a limit, the time), in
    // words that follow "CFITSIO "; empty when one did.
    std::string lost;
};

// The most units listed of one file: beyond them the listing stops, with a problem.
extern const int UNITS_LISTED;
// Tile-compressed images are read a row of tiles at a time, each tile decompressed once:
// a tile, or a row of them, of more values than this is not read for its range.
extern const int64_t TILE_VALUES;

// Every unit CFITSIO finds in the regular file at path, in this process. With ranges, the
// value range of the first plane of each floating-point or 64-bit image whose data are
// whole and whose plane has at most maxRangeValues values (a larger one is no page even
// once converted), in one pass over its rows or its tiles.
UnitList readUnits(const std::string& path, bool ranges, int64_t maxRangeValues);
// The same of a file's bytes in memory (the fuzz target's input).
UnitList readUnitsInMemory(const unsigned char* data, size_t size, bool ranges,
                           int64_t maxRangeValues);

// The values of an image's first plane: NAXIS1 x NAXIS2 (1 row when it has one axis).
int64_t planeValues(const Unit& unit);
