// A picture turned as its maker meant it to be seen, from the order its samples are stored
// in: TIFF's Orientation tag names one of eight turns, each a transposition or none (rows
// become columns), then the rows, the columns or both taken in reverse.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "pictures/Picture.h"

struct RowSpill;

struct Turn {
    bool transposed = false;       // row y of the picture is column y of the stored samples
    bool rowsReversed = false;     // then the bottom row first
    bool columnsReversed = false;  // then each row from its right end
};

// The turn that a TIFF Orientation value (1 to 8) names; false for any other value.
bool turnOfOrientation(int32_t orientation, Turn* turn);

// The samples of one row in reverse order.
void reverseSamples(const PictureShape& shape, uint8_t* row);

// The stored picture transposed, in a spill of its own: its row x is column x of `stored`
// from the top down. `failing` begins the message of a failure ("in.tif cannot be saved").
// Throws HostError when the rows cannot be read back or written.
std::unique_ptr<RowSpill> transposedSpill(RowSpill& stored, const PictureShape& storedShape,
                                          const std::string& failing);
