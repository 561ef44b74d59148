// Grey TIFF pictures of 32-bit integer samples, unsigned or signed, one sample a pixel, read
// by the host itself where the platform's picture codecs give no such samples (the Windows
// Imaging Component has no 32-bit integer grey). Baseline TIFF in either byte order, in
// strips, uncompressed or compressed with Deflate, LZW (either with the horizontal predictor
// or without) or PackBits, the page asked, turned as its Orientation tag says.
#pragma once

#include <stdint.h>

#include <memory>

#include "input/InputFile.h"
#include "pictures/PictureRows.h"

// Whether the page asked (the first when none was asked) holds such samples: false for any
// other picture, and for a file whose directories cannot be read so far.
bool tiffPageHas32BitIntegers(const InputFile& input, int32_t page);

// The page asked (from 1; 0 when none was asked, which refuses a TIFF of several pages).
// Throws HostError in the libtiff reader's words where the cause is the same. Every offset,
// count and size that the file gives is checked against the file before it is used: nothing
// is read beyond its end, nothing is allocated for a size that its bytes do not hold, and
// the work is bounded by its size.
std::unique_ptr<PictureRows> readTiff32Rows(const InputFile& input, int32_t page,
                                            const ShapeCheck& check);
