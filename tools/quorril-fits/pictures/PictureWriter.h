// A picture file written row by row, each row given once, in the order the writer was
// opened for. No writer holds the picture: PGM and TIFF put each band of rows at its place
// in the file as it completes; PNG, whose rows are stored top first, keeps rows that come
// bottom first in a spill file until the last has come.
#pragma once

#include <stdint.h>

#include <memory>

#include "commands/Progress.h"
#include "output/OutputFile.h"
#include "pictures/Picture.h"

struct PictureWriter {
    virtual ~PictureWriter() = default;
    // Row y of the picture (0 the top) in the picture's sample form. Throws HostError, with
    // OUT's name and the system's reason, when the file cannot take it.
    virtual void putRow(int32_t y, const uint8_t* row) = 0;
    // Writes what is left once every row has come, and returns the size the file must have.
    // Throws HostError as putRow does. progress counts rows written here, if any are.
    virtual int64_t finish(Progress& progress) = 0;
};

// The writers of each format, writing into the output's scratch file.
std::unique_ptr<PictureWriter> openPngWriter(OutputFile& output, const PictureShape& shape,
                                             RowArrival arrival);
std::unique_ptr<PictureWriter> openTiffWriter(OutputFile& output, const PictureShape& shape,
                                              RowArrival arrival);
std::unique_ptr<PictureWriter> openPgmWriter(OutputFile& output, const PictureShape& shape,
                                             RowArrival arrival);
