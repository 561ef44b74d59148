// Picture files by format: PNG, TIFF and PGM, read (libpng, libtiff and the host's own PGM
// reader) for a save and written (the host's own writers) by a load.
#pragma once

#include <memory>

#include "input/InputFile.h"
#include "output/PictureOutput.h"
#include "pictures/ImageFormat.h"
#include "pictures/Picture.h"
#include "pictures/PictureRows.h"
#include "pictures/PictureWriter.h"

// A PNG, TIFF or PGM picture to save, read as PictureRows says: page `page` of it (from 1;
// 0 when none was asked). Only a TIFF has more than one.
std::unique_ptr<PictureRows> readPictureRows(const InputFile& input, ImageFormat format,
                                             int32_t page, const ShapeCheck& check);
// A writer of a PNG, TIFF or PGM picture into the output, for rows in the order given.
std::unique_ptr<PictureWriter> openPictureWriter(ImageFormat format, PictureOutput& output,
                                                 const PictureShape& shape, RowArrival arrival,
                                                 const PngChoice& png);
