#include "pictures/ImageFiles.h"

#include <ctype.h>

#include "HostError.h"

ImageFormat formatOfName(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return ImageFormat::Unknown;
    }
    std::string ext;
    for (char c : path.substr(dot + 1)) ext += (char)tolower((unsigned char)c);
    if (ext == "png") return ImageFormat::Png;
    if (ext == "tif" || ext == "tiff") return ImageFormat::Tiff;
    if (ext == "pgm") return ImageFormat::Pgm;
    if (ext == "fits" || ext == "fit" || ext == "fts") return ImageFormat::Fits;
    return ImageFormat::Unknown;
}

const char* formatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::Pgm: return "PGM";
    case ImageFormat::Fits: return "FITS";
    default: return "unknown";
    }
}

bool formatHoldsDepth(ImageFormat format, int32_t bits) {
    if (format == ImageFormat::Tiff || format == ImageFormat::Fits) {
        return bits == 8 || bits == 16 || bits == 32;
    }
    return bits == 8 || bits == 16;
}

std::unique_ptr<PictureRows> readPictureRows(const InputFile& input, ImageFormat format,
                                             const ShapeCheck& check) {
    switch (format) {
    case ImageFormat::Png: return readPngRows(input, check);
    case ImageFormat::Tiff: return readTiffRows(input, check);
    case ImageFormat::Pgm: return readPgmRows(input, check);
    default:
        throw HostError(EXIT_USAGE, input.name + " is not a PNG, TIFF or PGM file by its name");
    }
}

std::unique_ptr<PictureWriter> openPictureWriter(ImageFormat format, OutputFile& output,
                                                 const PictureShape& shape, RowArrival arrival) {
    switch (format) {
    case ImageFormat::Png: return openPngWriter(output, shape, arrival);
    case ImageFormat::Tiff: return openTiffWriter(output, shape, arrival);
    case ImageFormat::Pgm: return openPgmWriter(output, shape, arrival);
    default:
        throw HostError(EXIT_USAGE, output.name() + " is not a PNG, TIFF or PGM file by its name");
    }
}

void refusePicture(const InputFile& input, const std::string& why) {
    throw HostError(EXIT_REFUSED, input.name + " cannot be saved: " + why);
}
