/*
 * Turns a format into the reader or the writer for it, and throws a HostError with EXIT_USAGE for
 * one that is not PNG, TIFF or PGM, FITS included.
 */
#include "pictures/ImageFiles.h"

#include "HostError.h"

std::unique_ptr<PictureRows> readPictureRows(const InputFile& input, ImageFormat format,
                                             int32_t page, const ShapeCheck& check) {
    // The other formats are checked as holding one page, before any reader is called; a TIFF's
    // page number goes on to its reader instead.
    if (format != ImageFormat::Tiff) checkPageChoice(input, 1, page);
    switch (format) {
    case ImageFormat::Png: return readPngRows(input, check);
    case ImageFormat::Tiff: return readTiffRows(input, page, check);
    case ImageFormat::Pgm: return readPgmRows(input, check);
    default:
        throw HostError(EXIT_USAGE, input.name + " is not a PNG, TIFF or PGM file by its name");
    }
}

std::unique_ptr<PictureWriter> openPictureWriter(ImageFormat format, PictureOutput& output,
                                                 const PictureShape& shape, RowArrival arrival,
                                                 const PngChoice& png) {
    std::unique_ptr<PictureWriter> writer;
    switch (format) {
    case ImageFormat::Png: writer = openPngWriter(output, shape, png); break;
    case ImageFormat::Tiff: writer = openTiffWriter(output, shape); break;
    case ImageFormat::Pgm: writer = openPgmWriter(output, shape); break;
    default:
        throw HostError(EXIT_USAGE, output.name() + " is not a PNG, TIFF or PGM file by its name");
    }
    // PNG stores its top row first, and standard output takes bytes only in order.
    bool topFirstOnly = format == ImageFormat::Png || !output.placesBytes();
    // The spill takes over the writer already opened, which then gets its first row only in
    // finish(). A bottom-first PGM for a file skips it; one for standard output does not.
    if (arrival == RowArrival::BottomFirst && topFirstOnly) {
        return spillingBottomFirst(std::move(writer), shape, output);
    }
    return writer;
}
