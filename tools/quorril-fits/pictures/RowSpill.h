// The rows of a picture kept aside in an unnamed scratch file, for when they come in
// another order than they are wanted: a PNG's rows must be written top first, the filter
// asks a save for the bottom row first. The file lies in TMPDIR (else /tmp) and vanishes
// when the spill is destroyed, or when the program ends in any way.
#pragma once

#include <stdint.h>
#include <stddef.h>

#include <string>
#include <vector>

#include "output/FileWriter.h"

struct RowSpill {
    // failing begins the message of a failure ("out.png cannot be written"). Throws
    // HostError when no scratch file can be made.
    RowSpill(size_t rowBytes, int32_t rows, const std::string& failing);
    ~RowSpill();
    RowSpill(const RowSpill&) = delete;
    RowSpill& operator=(const RowSpill&) = delete;

    // Row after row, from row 0.
    void append(const uint8_t* row);
    // A row at its place, for rows written again (the passes of an interlaced PNG).
    void put(int32_t y, const uint8_t* row);
    // Ends the writing; throws HostError when anything could not be stored.
    void finishWriting();
    // Row y into `into` (rowBytes); false when the scratch file cannot give it back.
    bool get(int32_t y, uint8_t* into);
    // Bytes at any place of the file, for rows taken apart (a picture turned on its side):
    // all of count, or false.
    bool readBytes(int64_t offset, uint8_t* into, size_t count);
    void writeBytes(int64_t offset, const uint8_t* bytes, size_t count);

  private:
    [[noreturn]] void fail(int error) const;
    void throwIfFailed() const;
    size_t rowBytes;
    int32_t rows;
    std::string failing;
    std::string folder;
    int fd = -1;
    FileWriter writer;
    // Rows read back a window at a time: rows [windowStart, windowStart + windowRows).
    std::vector<uint8_t> window;
    int32_t windowStart = 0;
    int32_t windowRows = 0;
    int32_t lastAsked = -1;
};
