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

Picture readPicture(const std::string& path, ImageFormat format) {
    switch (format) {
    case ImageFormat::Png: return readPng(path);
    case ImageFormat::Tiff: return readTiff(path);
    case ImageFormat::Pgm: return readPgm(path);
    default: throw HostError(EXIT_USAGE, path + " is not a PNG, TIFF or PGM file by its name");
    }
}

void writePicture(const std::string& path, const std::string& displayName, ImageFormat format,
                  const Picture& picture, Progress* progress) {
    switch (format) {
    case ImageFormat::Png: writePng(path, displayName, picture, progress); break;
    case ImageFormat::Tiff: writeTiff(path, displayName, picture, progress); break;
    case ImageFormat::Pgm: writePgm(path, displayName, picture, progress); break;
    default: throw HostError(EXIT_USAGE, displayName + " is not a PNG, TIFF or PGM file by its name");
    }
}
