// What the command-line host reads of a file itself, beside the filter: the unit listing and
// the value ranges (CFITSIO in its own process, the listing back over the pipe, the commands
// planned from it), and the picture readers of save (PNG, TIFF, PGM). The first byte of the
// input chooses which (modulo 4), and a TIFF's page (its quarter, modulo 3: none asked, 1 or
// 2); the rest is the file. A TIFF goes through libtiff and through the host's own reader of
// 32-bit samples (the Windows host's): where both take it, they must give the same picture
// (the same samples but for Deflate, see deflatedPage).
//
// CFITSIO is not ours and crashes on some files (a tile size of 0 divides by zero): in its
// process that costs the listing, as it does in the host, and is no finding. An ending that
// is no signal (a sanitizer's report exits with 1) or a listing that does not come back
// whole is one.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "FuzzHost.h"
#include "HostError.h"
#include "describing/CopyPlans.h"
#include "describing/UnitListing.h"
#include "describing/UnitsProcess.h"
#include "describing/UnitsWire.h"
#include "input/InputFile.h"
#include "pictures/PictureRows.h"
#include "pictures/Tiff32Reader.h"

using fuzzhost::require;

namespace {

// The samples a picture target reads at most: larger pictures are refused by its check.
const uint64_t PICTURE_BYTES = 4 << 20;

void listingOf(const std::string& path) {
    UnitList list = listUnits(path, true, LARGEST_PLANE);
    if (!list.lost.empty()) {
        bool contained = list.lost.compare(0, 16, "ended by signal ") == 0 ||
                         list.lost.compare(0, 21, "ran past its limit of") == 0 ||
                         list.lost.compare(0, 25, "ran past its time limit o") == 0;
        if (!contained) fprintf(stderr, "CFITSIO's process: %s\n", list.lost.c_str());
        require(contained, "CFITSIO's process ended otherwise than by a signal or its limits");
        return;
    }
    // What came back goes through the wire again unchanged.
    UnitList again;
    require(decodeUnits(encodeUnits(list), &again), "a listing that does not decode");
    require(encodeUnits(again) == encodeUnits(list), "a listing changed by the wire");
    for (const Unit& unit : list.units) {
        std::string line = unitLine(unit);
        require(!line.empty(), "an empty unit line");
    }
    std::vector<UnitPlan> plans = planCopies(path, list.units);
    require(plans.size() == list.units.size(), "a plan per unit");
    for (const UnitPlan& p : plans) {
        require((p.outcome == Outcome::Copied) == !p.command.empty(), "a command without a copy");
    }
    std::string json = unitsJson(list.units);
    require(json.front() == '[' && json.back() == ']', "units JSON");
}

// Whether libtiff finds the page Deflate-compressed. Its samples are not compared: libtiff
// inflates a strip of one row whole with libdeflate, which leaves the row's last bytes
// unwritten when the stream goes on beyond them, where zlib (and the 32-bit reader) gives
// them.
bool deflatedPage(const std::string& path, int32_t page) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return false;
    uint16_t compression = COMPRESSION_NONE;
    if (TIFFSetDirectory(t, (tdir_t)(page > 1 ? page - 1 : 0))) {
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    }
    TIFFClose(t);
    return compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
}

// A picture's rows, or null when its reader refuses it in words (what most inputs give).
template <typename Read>
std::unique_ptr<PictureRows> readOrRefuse(Read read) {
    try {
        return read();
    } catch (const HostError&) {
        return nullptr;
    }
}

// Every row, from the bottom, as the filter's save asks for them: each sample within the
// range the reader found. The rows from the top, or empty when one cannot be read back.
std::vector<uint8_t> checkedRows(PictureRows& rows) {
    const PictureShape& shape = rows.shape;
    require(shape.width >= 0 && shape.height >= 0, "a negative picture size");
    require(shape.bits == 8 || shape.bits == 16 || shape.bits == 32, "a depth of no picture");
    size_t rowBytes = shape.rowBytes();
    std::vector<uint8_t> all(rowBytes * (size_t)shape.height + 1);
    for (int32_t y = shape.height - 1; y >= 0; --y) {
        uint8_t* row = all.data() + rowBytes * (size_t)y;
        if (!rows.readRow(y, row)) return {};
        for (int32_t x = 0; x < shape.width; ++x) {
            int64_t v = sampleValue(shape, row, x);
            require(v >= rows.range.low && v <= rows.range.high, "a sample beyond the range");
        }
    }
    return all;
}

void pictureOf(const std::string& path, int format, int32_t page) {
    std::unique_ptr<InputFile> input;
    try {
        input.reset(new InputFile(openInput(path)));
    } catch (const HostError&) {
        return;
    }
    ShapeCheck small = [](const PictureShape& shape) {
        if (shape.bytes() > PICTURE_BYTES) throw HostError(EXIT_REFUSED, "too large to fuzz");
    };
    std::unique_ptr<PictureRows> rows = readOrRefuse([&] {
        return format == 1   ? readPngRows(*input, small)
               : format == 2 ? readTiffRows(*input, page, small)
                             : readPgmRows(*input, small);
    });
    std::vector<uint8_t> samples;
    if (rows) samples = checkedRows(*rows);
    if (format != 2) return;
    std::unique_ptr<PictureRows> ours = readOrRefuse([&] { return readTiff32Rows(*input, page, small); });
    if (!ours) return;
    require(ours->shape.bits == 32, "the 32-bit reader gave another depth");
    std::vector<uint8_t> oursSamples = checkedRows(*ours);
    if (!rows || samples.empty() || oursSamples.empty()) return;
    require(rows->shape.width == ours->shape.width && rows->shape.height == ours->shape.height &&
                rows->shape.bits == 32 && rows->shape.isSigned == ours->shape.isSigned,
            "libtiff and the 32-bit reader see pictures of other shapes");
    if (deflatedPage(path, page)) return;
    require(samples == oursSamples, "libtiff and the 32-bit reader give other samples");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string paths[] = {fuzzhost::scratchPath(".fits"), fuzzhost::scratchPath(".png"),
                                        fuzzhost::scratchPath(".tif"), fuzzhost::scratchPath(".pgm")};
    int mode = data[0] % 4;
    const std::string& path = paths[mode];
    fuzzhost::writeFile(path, data + 1, size - 1);
    if (mode == 0) {
        listingOf(path);
    } else {
        pictureOf(path, mode, (data[0] / 4) % 3);
    }
    return 0;
}
