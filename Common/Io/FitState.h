// The header reader: the state of one file being read, and the operations that fill it.
//
// The caller zeroes a FitState, sets handle and fileSize (a seek to the end), seeks back to
// the start, then runs fitCheckSignature, fitReadHeader and fitSelectPage in that order.
// Whatever fitReadHeader returns, the caller then owns the extension list and releases it
// (see fltReleaseExtensions). The reader never reads sample data: it seeks over them.
#pragma once

#include <stdint.h>

enum : int32_t { FIT_CARD_SIZE = 80, FIT_BLOCK_SIZE = 2880 };

// The depths the filter reads and writes: 8, 16 and 32 bits per sample.
inline bool fitIsSupportedDepth(int32_t bits) { return bits == 8 || bits == 16 || bits == 32; }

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
    int32_t position;       // the result of the reader's last krnSeek
    int32_t hasExtensions;  // 1 once an IMAGE extension was accepted for recording
    int32_t extensionCount;
    FitExtImage* extensions;  // extensionCount records, from krnAlloc/krnRealloc; or null
};

struct LoadOptions;

// Reads the first card: 1 for a true SIMPLE card, -7 when short, -9 otherwise.
int32_t fitCheckSignature(FitState* state);
// Parses the primary header from the second card, then scans for IMAGE extensions when
// EXTEND is true. 1, -7, -11, -27 or -144.
int32_t fitReadHeader(FitState* state);
// Reads the axisCount cards after a NAXIS card into width and height. 1, -7, -11, -144.
int32_t fitReadAxes(FitState* state, int32_t axisCount, int32_t* width, int32_t* height);
// fitAlignBlock, the move to the next block boundary: FitAlign.h.
// Walks the file after the primary data, block by block, recording IMAGE extensions. 1 or -27.
int32_t fitScanExtensions(FitState* state);
// Parses one header at the current block: 1 recorded, else 0, -1, -7, -11, -27 or -144.
int32_t fitReadExtension(FitState* state);
// Clamps options->pageNumber to the pages found and returns that page's descriptor.
FitExtImage fitSelectPage(FitState* state, LoadOptions* options);
