// Grey TIFF files through libtiff: 8 and 16 bits unsigned, 32 bits signed (as FITS stores
// them) or, when read, unsigned.
#include <stdarg.h>
#include <stdio.h>
#include <tiffio.h>

#include <string>

#include "HostError.h"
#include "pictures/ImageFiles.h"

namespace {

// Shared by the whole process: a later message replaces an earlier one, and tiffReason gives the
// latest.
std::string lastTiffError;

void onTiffError(const char* module, const char* format, va_list args) {
    (void)module;
    char text[512];
    // A longer message is cut to 511 characters and still ends in a zero.
    vsnprintf(text, sizeof text, format, args);
    lastTiffError = text;
}

// libtiff's handlers are process-wide: errors are kept for the message, warnings dropped.
void quietTiff() {
    TIFFSetErrorHandler(onTiffError);
    TIFFSetWarningHandler(nullptr);
    // Without this, a message left from an earlier file could be given as the reason for this one.
    lastTiffError.clear();
}

// Owns the handle, so that a throw closes the file as well. tiff is null when TIFFOpen fails, and
// both users test it before anything else.
struct TiffFile {
    TIFF* tiff;
    TiffFile(const std::string& path, const char* mode) : tiff(TIFFOpen(path.c_str(), mode)) {}
    ~TiffFile() {
        if (tiff) TIFFClose(tiff);
    }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;
};

std::string tiffReason(const char* fallback) {
    return lastTiffError.empty() ? std::string(fallback) : lastTiffError;
}

}  // namespace

// Judges the header first, then allocates the picture and decodes the rows straight into it, top
// first. refuse throws, so each step can rely on the checks before it.
Picture readTiff(const std::string& path) {
    quietTiff();
    TiffFile file(path, "r");
    auto refuse = [&](const std::string& why) {
        throw HostError(EXIT_REFUSED, path + " cannot be saved: " + why);
    };
    if (!file.tiff) refuse(tiffReason("it is not a TIFF file"));
    uint32_t width = 0, height = 0;
    uint16_t samplesPerPixel = 1, bits = 1, format = SAMPLEFORMAT_UINT, photometric = 0;
    TIFFGetField(file.tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(file.tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    // The Defaulted calls fill in the standard's value for a missing tag. A file that does not
    // give its depth is thus taken as 1 bit and refused below.
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(file.tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
        photometric = PHOTOMETRIC_MINISBLACK;
    }
    // White as 0 passes this test so that the next one can give its own reason. A palette picture
    // has one sample a pixel but fails on its photometric value, and so is called a colour
    // picture.
    if (samplesPerPixel != 1 || (photometric != PHOTOMETRIC_MINISBLACK &&
                                 photometric != PHOTOMETRIC_MINISWHITE)) {
        refuse(samplesPerPixel == 2 ? "it has an alpha channel; only grey pictures without one are saved"
                                    : "it is a colour picture; only grey pictures are saved");
    }
    if (photometric == PHOTOMETRIC_MINISWHITE) refuse("it stores white as 0; only black as 0 is read");
    bool isSigned = format == SAMPLEFORMAT_INT;
    bool known = (format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16 || bits == 32)) ||
                 (isSigned && bits == 32);
    if (!known) {
        const char* kind = format == SAMPLEFORMAT_IEEEFP ? "floating-point"
                           : isSigned                    ? "signed"
                           : format == SAMPLEFORMAT_UINT ? "unsigned"
                                                         : "complex";
        refuse("its samples are " + std::to_string(bits) + "-bit " + kind +
               " numbers; unsigned 8, 16 or 32 bits, or signed 32 bits, are read");
    }
    // TIFFReadScanline works on strips only, so a tiled file has to be turned away before the
    // loop.
    if (TIFFIsTiled(file.tiff)) refuse("it is tiled; only TIFF files in strips are read");
    // The sizes become int32_t below; 2,147,483,647 is the largest the casts keep.
    if (width > INT32_MAX || height > INT32_MAX) refuse("it is too large");
    Picture picture;
    allocatePicture(&picture, (int32_t)width, (int32_t)height, bits, isSigned);
    for (int32_t y = 0; y < picture.height; ++y) {
        // Going through the rows in order lets libtiff decode a compressed strip in one pass; a
        // step back would start the strip again.
        if (TIFFReadScanline(file.tiff, picture.row(y), (uint32_t)y, 0) < 0) {
            refuse(tiffReason("it is damaged"));
        }
    }
    return picture;
}

// Opens the file at path but names displayName in its messages. The tags are all set before the
// first row, since libtiff fixes the layout from them when the writing starts.
void writeTiff(const std::string& path, const std::string& displayName, const Picture& picture,
               Progress* progress) {
    quietTiff();
    TiffFile file(path, "w");
    auto fail = [&]() {
        throw HostError(EXIT_REFUSED, displayName + " cannot be written: " +
                                          tiffReason("libtiff failed"));
    };
    if (!file.tiff) fail();
    TIFF* t = file.tiff;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)picture.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)picture.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, picture.bits);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, picture.isSigned ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Must follow the width and depth, from which libtiff works out the length of a row. Its
    // default is strips of about 8 KiB: rows of 2,000 bytes go 4 to a strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    for (int32_t y = 0; y < picture.height; ++y) {
        // libtiff's scanline argument is not const, but it only reads the row.
        if (TIFFWriteScanline(t, (void*)picture.row(y), (uint32_t)y, 0) < 0) fail();
        progress->stepDone();
    }
    // TIFFClose returns nothing, so what is still buffered, the directory included, is written
    // here, where a failure can be reported.
    if (!TIFFFlush(t)) fail();
}
