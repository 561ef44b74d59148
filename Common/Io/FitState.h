// The reader's records: the state of one file being read, and one recorded IMAGE extension.
#pragma once

#include <stdint.h>

// One recorded IMAGE extension; also the descriptor of the chosen page.
struct FitExtImage {
    int32_t width;         // NAXIS1
    int32_t height;        // NAXIS2
    int32_t bitsPerPixel;  // 8, 16 or 32; 0 when the header has no BITPIX card
    int32_t dataOffset;    // from the start of the file, a multiple of 2880
};

struct FitState {
    int32_t handle;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t dataOffset;
    int32_t fileSize;
    // Where the file is: the result of the reader's last krnSeek, moved on by every whole
    // card read since; after a short read, the start of that card.
    int32_t position;
    int32_t hasExtensions;  // 1 once an IMAGE extension was accepted for recording
    int32_t extensionCount;
    FitExtImage* extensions;  // extensionCount records, from krnAlloc/krnRealloc; or null
};
