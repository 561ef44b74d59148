// Picture files by their extension: PNG (libpng), TIFF (libtiff) and PGM.
#pragma once

#include <stdint.h>

#include <string>

#include "commands/Progress.h"
#include "pictures/Picture.h"

enum class ImageFormat { Unknown, Png, Tiff, Pgm, Fits };

// The format that the name's extension announces, in any letter case.
ImageFormat formatOfName(const std::string& path);
const char* formatName(ImageFormat format);
// Whether the format can hold samples of that many bits exactly.
bool formatHoldsDepth(ImageFormat format, int32_t bits);

// Each throws HostError with a sentence naming path when the file cannot be read or
// written. displayName is the name to use in messages (the output's, not a scratch file's);
// progress counts the rows written.
Picture readPicture(const std::string& path, ImageFormat format);
void writePicture(const std::string& path, const std::string& displayName, ImageFormat format,
                  const Picture& picture, Progress* progress);

// The readers and writers of each format, with the same contract.
Picture readPng(const std::string& path);
void writePng(const std::string& path, const std::string& displayName, const Picture& picture,
              Progress* progress);
Picture readTiff(const std::string& path);
void writeTiff(const std::string& path, const std::string& displayName, const Picture& picture,
               Progress* progress);
Picture readPgm(const std::string& path);
void writePgm(const std::string& path, const std::string& displayName, const Picture& picture,
              Progress* progress);
