#include "pictures/Turn.h"

#include <string.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "HostError.h"
#include "pictures/RowSpill.h"

namespace {

// Each tile of the transposition and its transposed copy take this many bytes at most.
const size_t TILE_BYTES = 2u << 20;

// A tile of `rows` rows of `columns` samples, row after row, into out column after column.
template <typename Sample>
void transposeTile(const uint8_t* tile, uint8_t* out, size_t rows, size_t columns) {
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) {
            memcpy(out + (c * rows + r) * sizeof(Sample), tile + (r * columns + c) * sizeof(Sample),
                   sizeof(Sample));
        }
    }
}

}  // namespace

bool turnOfOrientation(int32_t orientation, Turn* turn) {
    // 1 top-left (as stored), 2 top-right, 3 bottom-right, 4 bottom-left: where the first
    // stored row and column are seen; 5 to 8 the same with rows and columns swapped.
    static const Turn TURNS[8] = {
        {false, false, false}, {false, false, true}, {false, true, true}, {false, true, false},
        {true, false, false},  {true, false, true},  {true, true, true},  {true, true, false},
    };
    if (orientation < 1 || orientation > 8) return false;
    *turn = TURNS[orientation - 1];
    return true;
}

void reverseSamples(const PictureShape& shape, uint8_t* row) {
    size_t size = (size_t)(shape.bits / 8);
    for (size_t left = 0, right = (size_t)shape.width; left + 1 < right; ++left, --right) {
        uint8_t held[4];
        memcpy(held, row + left * size, size);
        memcpy(row + left * size, row + (right - 1) * size, size);
        memcpy(row + (right - 1) * size, held, size);
    }
}

std::unique_ptr<RowSpill> transposedSpill(RowSpill& stored, const PictureShape& storedShape,
                                          const std::string& failing) {
    const size_t size = (size_t)(storedShape.bits / 8);
    const size_t height = (size_t)storedShape.height, width = (size_t)storedShape.width;
    std::unique_ptr<RowSpill> turned(new RowSpill(height * size, storedShape.width, failing));
    // Square tiles, or whole rows (whole columns) when the picture is narrower (lower) than
    // a tile: then each tile is read (written) in one piece.
    const size_t budget = TILE_BYTES / size;
    const size_t side = (size_t)std::sqrt((double)budget);
    size_t rows, columns;
    if (width <= side) {
        columns = width;
        rows = std::min(height, std::max<size_t>(1, budget / width));
    } else if (height <= side) {
        rows = height;
        columns = std::min(width, std::max<size_t>(1, budget / height));
    } else {
        rows = columns = side;
    }
    std::vector<uint8_t> tile(rows * columns * size), out(rows * columns * size);
    for (size_t row0 = 0; row0 < height; row0 += rows) {
        size_t r = std::min(rows, height - row0);
        for (size_t column0 = 0; column0 < width; column0 += columns) {
            size_t c = std::min(columns, width - column0);
            bool read = true;
            if (c == width) {
                read = stored.readBytes((int64_t)(row0 * width * size), tile.data(), r * c * size);
            }
            for (size_t k = 0; read && c != width && k < r; ++k) {
                read = stored.readBytes((int64_t)(((row0 + k) * width + column0) * size),
                                        tile.data() + k * c * size, c * size);
            }
            if (!read) {
                throw HostError(EXIT_REFUSED,
                                failing + ": its rows cannot be read back from the scratch file");
            }
            if (size == 1) transposeTile<uint8_t>(tile.data(), out.data(), r, c);
            else if (size == 2) transposeTile<uint16_t>(tile.data(), out.data(), r, c);
            else transposeTile<uint32_t>(tile.data(), out.data(), r, c);
            if (r == height) {
                turned->writeBytes((int64_t)(column0 * height * size), out.data(), r * c * size);
                continue;
            }
            for (size_t k = 0; k < c; ++k) {
                turned->writeBytes((int64_t)(((column0 + k) * height + row0) * size),
                                   out.data() + k * r * size, r * size);
            }
        }
    }
    turned->finishWriting();
    return turned;
}
