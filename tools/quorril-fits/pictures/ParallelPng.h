// A grey PNG written by several threads: the rows are cut into groups of about 256 KiB,
// each group filtered and deflated on its own (ending on a byte boundary with a sync flush,
// the last one with the final block), and the pieces joined in order into the one zlib
// stream of the IDAT chunks, its Adler-32 combined from theirs, as pigz joins gzip pieces.
// Any PNG reader reads the file; only the writing is parallel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>

#include "pictures/PngSettings.h"

// Row y of the picture (from the top, y = 0 to height - 1, asked in order on the calling
// thread), in the host's representation: 8-bit or 16-bit samples in machine order. The
// bytes need only stay until the next call.
using PngRowSource = std::function<const uint8_t*(int32_t y)>;
// Takes the file's bytes in order; false when they could not be stored, which ends the
// writing.
using PngByteSink = std::function<bool(const uint8_t* bytes, size_t count)>;

// Writes the whole file to sink on up to threads threads (the calling one among them).
// Memory: up to 2 x threads groups, and never much beyond 64 MiB, whatever the picture's
// size. False when rows gave no row, sink refused bytes, memory or zlib failed, or the
// picture is none this writer takes: no rows or columns, a depth other than 8 or 16 bits,
// rows of 16 MiB or more.
bool writeParallelPng(int32_t width, int32_t height, int bits, PngCompression mode,
                      int threads, const PngRowSource& rows, const PngByteSink& sink);
