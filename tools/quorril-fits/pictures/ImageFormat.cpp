/*
 * Maps names, words and depths to picture formats, with the accepted extensions listed once, in
 * formatOfName, which formatOfWord goes through too.
 */
#include "pictures/ImageFormat.h"

#include <ctype.h>

#include "FilterLimits.h"

ImageFormat formatOfName(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    // The dot must lie in the last part of the path: "a.png/out" has its dot at 1 and its slash at
    // 5, so it is Unknown.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return ImageFormat::Unknown;
    }
    std::string ext;
    // Without the cast, a byte above 127 is negative where char is signed, and tolower is
    // undefined for negative values other than EOF.
    for (char c : path.substr(dot + 1)) ext += (char)tolower((unsigned char)c);
    if (ext == "png") return ImageFormat::Png;
    if (ext == "tif" || ext == "tiff") return ImageFormat::Tiff;
    if (ext == "pgm") return ImageFormat::Pgm;
    if (ext == "fits" || ext == "fit" || ext == "fts") return ImageFormat::Fits;
    return ImageFormat::Unknown;
}

bool formatOfWord(const std::string& word, ImageFormat* format) {
    // Without this test "x.png" would become ".x.png" and pass as PNG. On false, *format keeps its
    // old value.
    if (word.empty() || word.find_first_of("./") != std::string::npos) return false;
    ImageFormat named = formatOfName("." + word);
    if (named == ImageFormat::Unknown || named == ImageFormat::Fits) return false;
    *format = named;
    return true;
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

const char* formatExtension(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Tiff: return "tif";
    case ImageFormat::Pgm: return "pgm";
    case ImageFormat::Fits: return "fits";
    default: return "";
    }
}

bool formatTakesDepth(ImageFormat format, int32_t bits) {
    // TIFF and FITS take every depth the filter reads and writes; PNG and PGM stop at 16.
    if (format == ImageFormat::Tiff || format == ImageFormat::Fits) return filterTakesDepth(bits);
    return filterTakesDepth(bits) && bits <= 16;
}
