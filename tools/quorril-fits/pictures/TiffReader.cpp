// Grey TIFF pictures in strips to save, through libtiff: 8, 16 and 32 bits unsigned, 32 bits
// signed, one page of them. Rows are decoded in order, top first, into a spill file, and
// turned from there as the Orientation tag says.
#include <utility>
#include <vector>

#include "FilterLimits.h"
#include "HostError.h"
#include "Progress.h"
#include "pictures/PictureRows.h"
#include "pictures/RowSpill.h"
#include "pictures/TiffIo.h"
#include "pictures/Turn.h"

namespace {

// Closes the handle on return and on a throw. readTiffRows declares io before it, so io is still
// there when TIFFClose calls back; the descriptor stays open, as closeNothing leaves it alone.
struct TiffFile {
    TIFF* tiff;
    ~TiffFile() {
        if (tiff) TIFFClose(tiff);
    }
};

// The directory of the page asked, made current; refuses a page that is not there, and a
// TIFF of several pages when none was asked.
void choosePage(TIFF* t, const InputFile& input, TiffIo& io, int32_t page) {
    checkPageChoice(input, TIFFNumberOfDirectories(t), page);
    if (page > 1 && !TIFFSetDirectory(t, (tdir_t)(page - 1))) {
        refusePicture(input, shortReadReason(input, "its page " + std::to_string(page) +
                                                        " cannot be read (libtiff: " +
                                                        tiffReason(io, "no such directory") + ")"));
    }
}

}  // namespace

std::unique_ptr<PictureRows> readTiffRows(const InputFile& input, int32_t page,
                                          const ShapeCheck& check) {
    TiffIo io;
    io.fd = input.fd;
    TiffFile file{openTiff(input.name, &io)};
    auto refuse = [&](const std::string& why) { refusePicture(input, why); };
    if (!file.tiff) refuse(shortReadReason(input, tiffReason(io, "it is not a TIFF file")));
    TIFF* t = file.tiff;
    choosePage(t, input, io, page);
    uint32_t width = 0, height = 0;
    uint16_t samplesPerPixel = 1, bits = 1, format = SAMPLEFORMAT_UINT, photometric = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
    if (samplesPerPixel != 1 || (photometric != PHOTOMETRIC_MINISBLACK &&
                                 photometric != PHOTOMETRIC_MINISWHITE)) {
        refuse(samplesPerPixel == 2 ? "it has an alpha channel; only grey pictures without one are saved"
                                    : "it is a colour picture; only grey pictures are saved");
    }
    if (photometric == PHOTOMETRIC_MINISWHITE) refuse("it stores white as 0; only black as 0 is read");
    bool isSigned = format == SAMPLEFORMAT_INT;
    bool known = (format == SAMPLEFORMAT_UINT && filterTakesDepth(bits)) ||
                 (isSigned && bits == 32);
    if (!known) refuseTiffSamples(input, bits, format);
    if (TIFFIsTiled(t)) refuse("it is tiled; only TIFF files in strips are read");
    if (width > INT32_MAX || height > INT32_MAX) refuse("it is too large");
    if (width == 0 || height == 0) {
        refuse("it is empty (" + std::to_string(width) + " x " + std::to_string(height) +
               " samples)");
    }

    // libtiff reads a value beyond 1 to 8 as 1, as Pillow shows it; should one come through
    // all the same, the picture is refused rather than guessed at.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    Turn turn;
    if (!turnOfOrientation(orientation, &turn)) {
        refuse("its Orientation tag is " + std::to_string(orientation) +
               ", none of the eight (1 to 8) that TIFF defines");
    }

    std::unique_ptr<SpilledRows> rows(new SpilledRows(input));
    PictureShape& shape = rows->shape;
    shape.width = (int32_t)width;
    shape.height = (int32_t)height;
    shape.bits = bits;
    shape.isSigned = isSigned;
    PictureShape seen = shape;  // as the picture is meant to be seen
    if (turn.transposed) std::swap(seen.width, seen.height);
    check(seen);
    // libtiff decodes a row whole into the buffer it is given: make it as large as it says.
    tmsize_t scanline = TIFFScanlineSize(t);
    if (scanline <= 0 || (size_t)scanline < shape.rowBytes()) {
        refuse(tiffReason(io, "its rows are not as long as its width says"));
    }
    rows->spill.reset(new RowSpill(shape.rowBytes(), shape.height, input.name + " cannot be saved"));
    std::vector<uint8_t> row((size_t)scanline);
    Progress progress("reading " + input.name, shape.height);
    for (int32_t y = 0; y < shape.height; ++y) {
        if (TIFFReadScanline(t, row.data(), (uint32_t)y, 0) < 0) {
            refuse(shortReadReason(input, "it is damaged or truncated (libtiff: " +
                                              tiffReason(io, "a row cannot be read") + ")"));
        }
        addRowToRange(shape, row.data(), &rows->range);
        rows->spill->append(row.data());
        progress.stepDone();
    }
    rows->finishTurned(turn);
    return std::unique_ptr<PictureRows>(rows.release());
}
