/*
 * Maps a row number to its place in one reused band buffer and counts the rows that arrive: slot,
 * the copy, then rowDone, once for each row, with the finished band used before slot is asked for
 * a row of another.
 */
#include "pictures/RowBands.h"

RowBands::RowBands(size_t rowBytes, int32_t height, size_t bandBytes)
    : rowBytes(rowBytes), height(height) {
    size_t rows = rowBytes ? bandBytes / rowBytes : (size_t)height;
    if (rows < 1) rows = 1;
    if (rows > (size_t)height) rows = height > 0 ? (size_t)height : 1;
    perBand = (int32_t)rows;
    bytes.resize(rowBytes * rows);
}

int32_t RowBands::rowsIn(int32_t b) const {
    // With height 10 and perBand 4, band 2 has 10 - 8 = 2 rows.
    int64_t left = (int64_t)height - (int64_t)b * perBand;
    return left < perBand ? (int32_t)left : perBand;
}

uint8_t* RowBands::slot(int32_t y) {
    int32_t b = y / perBand;
    if (b != current) {
        current = b;
        filled = 0;
    }
    return bytes.data() + (size_t)(y % perBand) * rowBytes;
}

bool RowBands::rowDone(int32_t y, int32_t* band) {
    *band = y / perBand;
    return ++filled == rowsIn(*band);
}

size_t RowBands::bandBytes(int32_t b) const { return (size_t)rowsIn(b) * rowBytes; }
