// Picture files by their extension: PNG (libpng), TIFF (libtiff) and PGM.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "input/InputFile.h"
#include "output/OutputFile.h"
#include "pictures/Picture.h"
#include "pictures/PictureRows.h"
#include "pictures/PictureWriter.h"

enum class ImageFormat { Unknown, Png, Tiff, Pgm, Fits };

// The format that the name's extension announces, in any letter case.
ImageFormat formatOfName(const std::string& path);
const char* formatName(ImageFormat format);
// Whether the format can hold samples of that many bits exactly.
bool formatHoldsDepth(ImageFormat format, int32_t bits);

// A PNG, TIFF or PGM picture to save, read as PictureRows says.
std::unique_ptr<PictureRows> readPictureRows(const InputFile& input, ImageFormat format,
                                             const ShapeCheck& check);
// A writer of a PNG, TIFF or PGM picture into OUT's scratch file.
std::unique_ptr<PictureWriter> openPictureWriter(ImageFormat format, OutputFile& output,
                                                 const PictureShape& shape, RowArrival arrival);
