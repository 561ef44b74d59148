// The picture formats by name: a file name's extension, a word of --format.
#pragma once

#include <stdint.h>

#include <string>

enum class ImageFormat { Unknown, Png, Tiff, Pgm, Fits };

// The format that the name's extension announces, in any letter case.
ImageFormat formatOfName(const std::string& path);
// The picture format of a word of --format: png, tif, tiff or pgm, in any letter case.
bool formatOfWord(const std::string& word, ImageFormat* format);
const char* formatName(ImageFormat format);
// The extension of the names the host gives pictures of that format: png, tif or pgm.
const char* formatExtension(ImageFormat format);
// Whether the format can hold samples of that many bits exactly.
bool formatTakesDepth(ImageFormat format, int32_t bits);
