// A picture file written row by row, each row given once, in the order the writer was
// opened for. No writer holds the picture: PGM and TIFF put each band of rows at its place
// in a file as it completes; PNG, whose rows are stored top first, and any format written
// to standard output, which takes bytes only in order, keep rows that come bottom first in
// a spill file until the last has come.
#pragma once

#include <stdint.h>

#include <memory>

#include "Progress.h"
#include "output/PictureOutput.h"
#include "pictures/Picture.h"
#include "pictures/PngSettings.h"

struct PictureWriter {
    virtual ~PictureWriter() = default;
    // Row y of the picture (0 the top) in the picture's sample form. Throws HostError, with
    // OUT's name and the system's reason, when the output cannot take it.
    virtual void putRow(int32_t y, const uint8_t* row) = 0;
    // Writes what is left once every row has come, and returns the size the output must
    // have. Throws HostError as putRow does. progress counts rows written here, if any are.
    virtual int64_t finish(Progress& progress) = 0;
};

// How a PNG is compressed: the mode, and the threads that compress its rows.
struct PngChoice {
    PngCompression mode = PngCompression::Balanced;
    int threads = 1;
};

// The writers of each format, for rows that come top first (TIFF and PGM into a file also
// take them in any order).
std::unique_ptr<PictureWriter> openPngWriter(PictureOutput& output, const PictureShape& shape,
                                             const PngChoice& choice);
std::unique_ptr<PictureWriter> openTiffWriter(PictureOutput& output, const PictureShape& shape);
std::unique_ptr<PictureWriter> openPgmWriter(PictureOutput& output, const PictureShape& shape);

// Rows that come bottom first, kept in a spill file and given to `inner` top first when the
// last has come.
std::unique_ptr<PictureWriter> spillingBottomFirst(std::unique_ptr<PictureWriter> inner,
                                                   const PictureShape& shape,
                                                   const PictureOutput& output);
