// Rows gathered into bands of consecutive rows, for writers that place a band at a time at
// its place in the file (PGM) or as one strip (TIFF). Rows come one by one, top first or
// bottom first; a band is complete when its last row to come has come, so that only one
// band is ever held.
#pragma once

#include <stdint.h>
#include <stddef.h>

#include <vector>

struct RowBands {
    // Bands of about bandBytes, and at least one row each.
    RowBands(size_t rowBytes, int32_t height, size_t bandBytes);

    int32_t rowsPerBand() const { return perBand; }
    // Where row y goes; rowDone(y) after it is there.
    uint8_t* slot(int32_t y);
    // True when row y completed its band, whose index is then *band.
    bool rowDone(int32_t y, int32_t* band);
    const uint8_t* data() const { return bytes.data(); }
    // The bytes of band b: whole bands, and what is left for the last.
    size_t bandBytes(int32_t b) const;

  private:
    int32_t rowsIn(int32_t b) const;
    size_t rowBytes;
    int32_t height;
    int32_t perBand;
    int32_t current = -1;  // the band being filled
    int32_t filled = 0;
    std::vector<uint8_t> bytes;
};
