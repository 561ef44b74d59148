#include "describing/Units.h"

#include <fitsio.h>
#include <math.h>

#include <limits>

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

// One open CFITSIO file, closed when it goes out of scope. CFITSIO keeps its error
// messages on a stack of its own: cleared here, so that no message of one file is read as
// another's.
struct CfitsioFile {
    fitsfile* file = nullptr;
    int status = 0;
    explicit CfitsioFile(const std::string& path) {
        fits_clear_errmsg();
        // The file by its name alone: CFITSIO's own syntax in a name ([1], a leading !, a
        // URL) is not read. A name beginning with '-' is not standard input, and one beginning
        // with '~' is no home folder (CFITSIO crashes on '~name' when no user has that name).
        std::string name = path[0] == '-' || path[0] == '~' ? "./" + path : path;
        fits_open_diskfile(&file, name.c_str(), READONLY, &status);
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

// The smallest and largest finite value of the first plane, read a slice at a time so
// that memory stays the same whatever the image's size.
ValueRange readRange(fitsfile* file, int64_t values) {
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
        for (int64_t i = 0; i < count; ++i) {
            double v = slice[(size_t)i];
            if (!isfinite(v)) continue;
            if (range.finite == 0 || v < range.low) range.low = v;
            if (range.finite == 0 || v > range.high) range.high = v;
            ++range.finite;
        }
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

UnitList listUnits(const std::string& path, bool ranges, int64_t maxRangeValues) {
    UnitList list;
    if (path.empty()) return list;
    CfitsioFile f(path);
    if (f.status) {
        list.problem = reasonOf(f.status);
        return list;
    }
    list.opened = true;
    int64_t fileSize = f.file->Fptr->logfilesize;
    for (int number = 1;; ++number) {
        int type = 0, status = 0;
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
            unit.range = readRange(f.file, planeValues(unit));
        }
        list.units.push_back(unit);
    }
    return list;
}
