#include "describing/Units.h"

#include <errno.h>
#include <fcntl.h>
#include <fitsio.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <new>

#include "ProcFd.h"
#include "describing/CountedInflate.h"

const int UNITS_LISTED = 100000;
const int64_t TILE_VALUES = (int64_t)1 << 22;

namespace {

const int64_t MOST = std::numeric_limits<int64_t>::max();

// Products of header values that cannot overflow: beyond int64 they saturate, which is
// beyond every file.
int64_t times(int64_t a, int64_t b) {
    int64_t product;
    if (a < 0 || b < 0) return 0;
    return __builtin_mul_overflow(a, b, &product) ? MOST : product;
}

int64_t plus(int64_t a, int64_t b) {
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? MOST : sum;
}

// One open CFITSIO file, closed when it goes out of scope: a regular file by a name that
// CFITSIO's parser leaves alone, or bytes in memory. CFITSIO keeps its error messages on a
// stack of its own: cleared here, so that no message of one file is read as another's.
struct CfitsioFile {
    fitsfile* file = nullptr;
    int status = 0;
    void* memory = nullptr;  // CFITSIO keeps the address of this pointer
    size_t memorySize = 0;

    // The file open at fd, by the name the system gives it in /proc: the name the user gave
    // may hold what CFITSIO reads as syntax (a leading space, a scheme, an IRAF ending).
    // Without /proc, the name itself, from the current folder.
    CfitsioFile(int fd, const std::string& path) {
        fits_clear_errmsg();
        std::string byDescriptor = procFdName(fd);
        std::string name = access(byDescriptor.c_str(), R_OK) == 0 ? byDescriptor
                           : path[0] == '/'                        ? path
                                                                   : "./" + path;
        fits_open_diskfile(&file, name.c_str(), READONLY, &status);
    }
    CfitsioFile(const unsigned char* bytes, size_t size)
        : memory((void*)bytes), memorySize(size) {
        fits_clear_errmsg();
        fits_open_memfile(&file, "unpacked", READONLY, &memory, &memorySize, 0, nullptr, &status);
    }
    ~CfitsioFile() {
        int closing = 0;
        if (file) fits_close_file(file, &closing);
        fits_clear_errmsg();
    }
    CfitsioFile(const CfitsioFile&) = delete;
    CfitsioFile& operator=(const CfitsioFile&) = delete;
};

std::string reasonOf(int status) {
    char text[FLEN_STATUS] = "";
    fits_get_errstatus(status, text);
    return text;
}

// A keyword of the current unit, or fallback when it is not there or not a number.
int64_t integerKey(fitsfile* file, const char* name, int64_t fallback) {
    int status = 0;
    LONGLONG value = 0;
    if (fits_read_key(file, TLONGLONG, name, &value, nullptr, &status) != 0) {
        fits_clear_errmsg();
        return fallback;
    }
    return value;
}

double realKey(fitsfile* file, const char* name, double fallback) {
    int status = 0;
    double value = 0;
    if (fits_read_key(file, TDOUBLE, name, &value, nullptr, &status) != 0 || !isfinite(value)) {
        fits_clear_errmsg();
        return fallback;
    }
    return value;
}

bool logicalKey(fitsfile* file, const char* name) {
    int status = 0, value = 0;
    if (fits_read_key(file, TLOGICAL, name, &value, nullptr, &status) != 0) {
        fits_clear_errmsg();
        return false;
    }
    return value != 0;
}

// The image's axes as CFITSIO gives them (a compressed image's are those of the image).
bool readImageAxes(fitsfile* file, Unit* unit, int* status) {
    int axisCount = 0;
    if (fits_get_img_type(file, &unit->bitpix, status) ||
        fits_get_img_dim(file, &axisCount, status)) {
        return false;
    }
    std::vector<LONGLONG> axes((size_t)axisCount);
    if (axisCount > 0 && fits_get_img_sizell(file, axisCount, axes.data(), status)) return false;
    unit->axes.assign(axes.begin(), axes.end());
    return true;
}

// What the header declares in bytes, without the fill to the next block.
int64_t declaredBytes(fitsfile* file, const Unit& unit) {
    if (unit.kind == UnitKind::AsciiTable || unit.kind == UnitKind::BinaryTable ||
        unit.tileCompressed) {
        // A compressed image is a binary table on disk: its rows and its heap.
        int64_t rowBytes = integerKey(file, "NAXIS1", 0), rows = integerKey(file, "NAXIS2", 0);
        return plus(times(rowBytes, rows), std::max<int64_t>(0, integerKey(file, "PCOUNT", 0)));
    }
    if (unit.axes.empty()) return 0;
    int64_t sampleBytes = unit.bitpix < 0 ? -(int64_t)unit.bitpix / 8 : unit.bitpix / 8;
    if (unit.kind == UnitKind::RandomGroups) {
        int64_t group = 1;
        for (size_t k = 1; k < unit.axes.size(); ++k) group = times(group, unit.axes[k]);
        group = plus(group, std::max<int64_t>(0, integerKey(file, "PCOUNT", 0)));
        return times(times(sampleBytes, std::max<int64_t>(0, integerKey(file, "GCOUNT", 1))),
                     group);
    }
    int64_t values = 1;
    for (int64_t axis : unit.axes) values = times(values, axis);
    return times(sampleBytes, values);
}

void addValues(const double* values, int64_t count, ValueRange* range) {
    for (int64_t i = 0; i < count; ++i) {
        double v = values[i];
        if (!isfinite(v)) continue;
        if (range->finite == 0 || v < range->low) range->low = v;
        if (range->finite == 0 || v > range->high) range->high = v;
        ++range->finite;
    }
}

// The smallest and largest finite value of the first plane of a plain image, read a slice
// at a time in the order of the file, so that memory stays the same whatever its size.
ValueRange readPlainRange(fitsfile* file, int64_t values) {
    const int64_t SLICE = 1 << 16;
    ValueRange range;
    std::vector<double> slice((size_t)std::min(values, SLICE));
    double blank = NAN;  // CFITSIO gives blank pixels (and NaN) as this value
    for (int64_t first = 0; first < values; first += SLICE) {
        int64_t count = std::min(SLICE, values - first);
        int status = 0, anyBlank = 0;
        if (fits_read_img(file, TDOUBLE, first + 1, count, &blank, slice.data(), &anyBlank,
                          &status)) {
            fits_clear_errmsg();
            return ValueRange{};
        }
        addValues(slice.data(), count, &range);
    }
    range.read = true;
    return range;
}

// The same of a tile-compressed image, a row of tiles at a time: CFITSIO decompresses a
// whole tile for any part of it, so reading it in slices would decompress each tile once
// a slice. Tiles, or rows of them, too large to hold are not read.
ValueRange readTiledRange(fitsfile* file, const Unit& unit) {
    ValueRange range;
    const int MOST_AXES = 9;
    int64_t tile[MOST_AXES];
    int status = 0;
    int axes = (int)std::min<size_t>(unit.axes.size(), MOST_AXES);
    if (axes < 1) return range;
    // The tiles as the header gives them: a whole row, then one row, when not said.
    for (int k = 0; k < axes; ++k) {
        std::string key = "ZTILE" + std::to_string(k + 1);
        tile[k] = integerKey(file, key.c_str(), k == 0 ? unit.axes[0] : 1);
    }
    int64_t width = unit.axes[0], height = axes > 1 ? unit.axes[1] : 1;
    int64_t tileValues = 1;
    std::string shape;
    for (int k = 0; k < axes; ++k) {
        int64_t length = std::max<int64_t>(1, std::min<int64_t>(tile[k], unit.axes[(size_t)k]));
        tileValues = times(tileValues, length);
        shape += (k ? " x " : "") + std::to_string(length);
    }
    int64_t bandRows = std::max<int64_t>(1, std::min<int64_t>(axes > 1 ? tile[1] : 1, height));
    int64_t bandValues = times(width, bandRows);
    if (tileValues > TILE_VALUES || bandValues > TILE_VALUES) {
        range.skipped = (tileValues > TILE_VALUES ? "its tiles of " + shape + " values are"
                                                  : "its rows of tiles, " + std::to_string(width) +
                                                        " x " + std::to_string(bandRows) +
                                                        " values, are") +
                        " more than the " + std::to_string(TILE_VALUES) +
                        " values that the host decompresses at a time";
        return range;
    }
    std::vector<double> band((size_t)bandValues);
    double blank = NAN;
    for (int64_t row = 1; row <= height; row += bandRows) {
        long first[MOST_AXES], last[MOST_AXES], step[MOST_AXES];
        for (int k = 0; k < MOST_AXES; ++k) first[k] = last[k] = step[k] = 1;
        int64_t lastRow = std::min(height, row + bandRows - 1);
        last[0] = (long)width;
        if (axes > 1) {
            first[1] = (long)row;
            last[1] = (long)lastRow;
        }
        int anyBlank = 0;
        if (fits_read_subset(file, TDOUBLE, first, last, step, &blank, band.data(), &anyBlank,
                             &status)) {
            fits_clear_errmsg();
            return ValueRange{};
        }
        addValues(band.data(), width * (lastRow - row + 1), &range);
    }
    range.read = true;
    return range;
}

}  // namespace

bool unitHasData(const Unit& unit) {
    return unit.dataBytes > 0 && unit.dataPresent == unit.dataBytes;
}

int64_t planeValues(const Unit& unit) {
    if (unit.axes.empty()) return 0;
    return times(unit.axes[0], unit.axes.size() > 1 ? unit.axes[1] : 1);
}

namespace {

// Every unit of an open file, as readUnits says.
void listOpenFile(CfitsioFile& f, bool ranges, int64_t maxRangeValues, UnitList* out) {
    UnitList& list = *out;
    if (f.status) {
        list.problem = reasonOf(f.status);
        return;
    }
    list.opened = true;
    int64_t fileSize = f.file->Fptr->logfilesize;
    for (int number = 1;; ++number) {
        int type = 0, status = 0;
        if (number > UNITS_LISTED) {
            list.problem = "the listing stops after " + std::to_string(UNITS_LISTED) + " units";
            break;
        }
        if (fits_movabs_hdu(f.file, number, &type, &status)) {
            // The end of the file ends the list; anything else is said.
            if (status != END_OF_FILE) list.problem = reasonOf(status);
            break;
        }
        Unit unit;
        unit.index = number - 1;
        LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
        fits_get_hduaddrll(f.file, &headStart, &dataStart, &dataEnd, &status);
        unit.headerBytes = dataStart - headStart;
        if (type == ASCII_TBL || type == BINARY_TBL) {
            unit.kind = type == ASCII_TBL ? UnitKind::AsciiTable : UnitKind::BinaryTable;
            unit.bitpix = (int)integerKey(f.file, "BITPIX", 8);
            unit.axes = {integerKey(f.file, "NAXIS1", 0), integerKey(f.file, "NAXIS2", 0)};
        } else {
            unit.tileCompressed = fits_is_compressed_image(f.file, &status) != 0;
            if (!readImageAxes(f.file, &unit, &status)) {
                list.problem = reasonOf(status);
                break;
            }
            if (unit.index == 0 && logicalKey(f.file, "GROUPS")) unit.kind = UnitKind::RandomGroups;
            unit.bscale = realKey(f.file, "BSCALE", 1);
            unit.bzero = realKey(f.file, "BZERO", 0);
        }
        char name[FLEN_VALUE] = "";
        int nameStatus = 0;
        if (fits_read_key(f.file, TSTRING, "EXTNAME", name, nullptr, &nameStatus) == 0) {
            unit.hasExtname = true;
            // A FITS string is printable ASCII; anything else would reach the terminal.
            for (char* c = name; *c; ++c) {
                if (*c < ' ' || *c > '~') *c = '?';
            }
            unit.extname = name;
        }
        fits_clear_errmsg();
        unit.dataBytes = declaredBytes(f.file, unit);
        unit.dataPresent = std::max<int64_t>(0, std::min(unit.dataBytes, fileSize - dataStart));
        bool scaled = unit.bitpix < 0 || unit.bitpix == 64;
        if (ranges && scaled && unit.kind == UnitKind::Image && unitHasData(unit) &&
            planeValues(unit) <= maxRangeValues) {
            unit.range = unit.tileCompressed ? readTiledRange(f.file, unit)
                                             : readPlainRange(f.file, planeValues(unit));
        }
        list.units.push_back(unit);
    }
}

// Compressions that CFITSIO would unpack whole into memory as it opens a file, with no
// bound: .Z, pack, LZH, bzip2 and zip. Gzip is unpacked by the host instead.
bool otherCompression(const unsigned char* head, size_t size) {
    if (size >= 2 && head[0] == 0x1f && (head[1] == 0x9d || head[1] == 0x1e || head[1] == 0xa0)) {
        return true;
    }
    return (size >= 3 && memcmp(head, "BZh", 3) == 0) ||
           (size >= 4 && memcmp(head, "PK\x03\x04", 4) == 0);
}

bool gzipped(const unsigned char* head, size_t size) {
    return size >= 2 && head[0] == 0x1f && head[1] == 0x8b;
}

// A gzip file's bytes, unpacked under the bound, then listed from memory.
void listUnpacked(const Inflated& inflated, bool ranges, int64_t maxRangeValues, UnitList* list) {
    list->packed = true;
    if (inflated.outcome == InflateOutcome::OverLimit) {
        list->overLimit = true;
        return;
    }
    if (inflated.outcome != InflateOutcome::Unpacked) {
        list->unpackProblem = inflated.problem;
        return;
    }
    CfitsioFile f(inflated.bytes.data(), inflated.bytes.size());
    listOpenFile(f, ranges, maxRangeValues, list);
}

const char* const OTHER_COMPRESSION =
    "it is compressed in a form that CFITSIO would unpack whole in memory";

}  // namespace

UnitList readUnits(const std::string& path, bool ranges, int64_t maxRangeValues) {
    UnitList list;
    if (path.empty()) return list;
    // Without blocking, and only a regular file: the name may no longer be what was checked.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat s;
    if (fd < 0 || fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        list.problem = fd < 0 ? strerror(errno) : "it is not a regular file";
        if (fd >= 0) close(fd);
        return list;
    }
    unsigned char head[4] = {0};
    ssize_t got = pread(fd, head, sizeof head, 0);
    size_t headSize = got > 0 ? (size_t)got : 0;
    if (gzipped(head, headSize)) {
        listUnpacked(inflateCounted(fd, LARGEST_UNPACKED), ranges, maxRangeValues, &list);
    } else if (otherCompression(head, headSize)) {
        list.problem = OTHER_COMPRESSION;
    } else {
        CfitsioFile f(fd, path);
        listOpenFile(f, ranges, maxRangeValues, &list);
    }
    close(fd);
    return list;
}

UnitList readUnitsInMemory(const unsigned char* data, size_t size, bool ranges,
                           int64_t maxRangeValues) {
    UnitList list;
    if (gzipped(data, size)) {
        listUnpacked(inflateCounted(data, size, LARGEST_UNPACKED), ranges, maxRangeValues, &list);
    } else if (otherCompression(data, size)) {
        list.problem = OTHER_COMPRESSION;
    } else if (size > 0) {
        CfitsioFile f(data, size);
        listOpenFile(f, ranges, maxRangeValues, &list);
    }
    return list;
}
