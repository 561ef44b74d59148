// A grey PNG written by several threads: the rows are cut into groups of about 256 KiB,
// each group filtered and deflated on its own (ending on a byte boundary with a sync flush,
// the last one with the final block), and the pieces joined in order into the one zlib
// stream of the IDAT chunks, its Adler-32 combined from theirs, as pigz joins gzip pieces.
// Any PNG reader reads the file; only the writing is parallel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>

#include "pictures/PngSettings.h"

// Row y of the picture (from the top, y = 0 to height - 1, asked in order on the calling
// thread), in the host's representation: 8-bit or 16-bit samples in machine order. The
// bytes need only stay until the next call.
using PngRowSource = std::function<const uint8_t*(int32_t y)>;
// Takes the file's bytes in order, always on the thread that gives the rows; false when
// they could not be stored, which ends the writing.
using PngByteSink = std::function<bool(const uint8_t* bytes, size_t count)>;

// Whether the encoder takes rows of this many samples of this depth (8 or 16 bits): rows
// of 16 MiB or more it does not, so that a few groups of rows stay within a 32-bit process.
bool parallelPngTakes(int32_t width, int bits);

// The encoder, given the rows one at a time from the top. The calling thread gathers the
// rows into groups and writes the finished pieces in order; `threads` helper threads
// compress the groups meanwhile (the calling thread compresses them itself only when no
// helper can be started). Memory: up to 2 x threads groups, and never much beyond 64 MiB,
// whatever the picture's size. Every call after a failure fails too.
class ParallelPngEncoder {
public:
    ParallelPngEncoder(int32_t width, int32_t height, int bits, PngCompression mode,
                       int threads, PngByteSink sink);
    // Stops the helper threads, even in the middle of the picture.
    ~ParallelPngEncoder();
    ParallelPngEncoder(const ParallelPngEncoder&) = delete;
    ParallelPngEncoder& operator=(const ParallelPngEncoder&) = delete;

    // The next row. False when the sink refused bytes, memory or zlib failed, there are
    // more rows than the height, or the picture is none this encoder takes (no rows or
    // columns, a depth other than 8 or 16 bits, rows that parallelPngTakes refuses).
    bool putRow(const uint8_t* row);
    // After the last row: the pieces still in work, then the end of the file. False as
    // putRow, and when rows are missing.
    bool finish();

    struct Work;

private:
    std::unique_ptr<Work> work;
};

// The whole file through the encoder, its rows pulled from rows in order.
bool writeParallelPng(int32_t width, int32_t height, int bits, PngCompression mode,
                      int threads, const PngRowSource& rows, const PngByteSink& sink);
