// The header reader: the first card, the primary header and its axes, the walk over the rest
// of the file for IMAGE extensions, and the choice of a page.
#include "FitHeaderReader.h"

#include "FitAlign.h"
#include "FitCard.h"
#include "FitFormat.h"
#include "FitSizes.h"
#include "FitUnit.h"
#include "KrnRecords.h"
#include "KrnResult.h"
#include "KrnServices.h"

namespace {

// Reads the axisCount cards after a NAXIS card into width and height. 1, -11, -144, or a
// short read's -7 or FIT_FILE_ENDS, at once: read on, the cards after it would be taken
// from the wrong place.
int32_t fitReadAxes(FitState* state, int32_t axisCount, int32_t* width, int32_t* height) {
    *width = 1;
    *height = 1;
    if (axisCount == 0) return FLT_ERR_NOT_SUPPORTED;
    FitCard card;
    // Axes are known by their place: every one of the axisCount cards is consumed here.
    for (int64_t k = 1; k <= axisCount; ++k) {
        int32_t read = fitReadCard(state, &card);
        if (read != FLT_SUCCESS) return read;
        if (k == 1) {
            if (fitCardIs(&card, "NAXIS1  ")) *width = fitCardInteger(&card);
        } else if (k == 2) {
            if (fitCardIs(&card, "NAXIS2  ")) *height = fitCardInteger(&card);
        } else {
            // A later axis of 0 means no data at all, as NAXIS = 0 does: no page.
            int32_t length = fitCardInteger(&card);
            if (length == 0) return FLT_ERR_NOT_SUPPORTED;
            if (length > 1) return FLT_ERR_DIMENSIONS;
        }
    }
    return FLT_SUCCESS;
}

// Appends one record; -1 leaves the list as it was when the kernel has no memory.
int32_t appendExtension(FitState* state, const FitExtImage& image) {
    FitExtImage* grown;
    if (!state->extensions) {
        grown = (FitExtImage*)krnAlloc(1, sizeof(FitExtImage), __LINE__, FIT_UNIT_IO);
    } else {
        int64_t bytes = ((int64_t)state->extensionCount + 1) * (int64_t)sizeof(FitExtImage);
        if (bytes > INT32_MAX) return FLT_ERR_NO_MEMORY;
        grown = (FitExtImage*)krnRealloc(state->extensions, (int32_t)bytes, __LINE__, FIT_UNIT_IO);
    }
    if (!grown) return FLT_ERR_NO_MEMORY;
    state->extensions = grown;
    state->extensions[state->extensionCount++] = image;
    return FLT_SUCCESS;
}

// Passes over dataSize bytes from position, whose end the size rule has checked to fit 32
// bits, then aligns: 1, -7 when the seek does not land at that end, or what the alignment
// gives.
int32_t skipData(FitState* state, int32_t dataSize) {
    int32_t end = state->position + dataSize;
    if (krnSeek(state->handle, dataSize, KRN_SEEK_CURRENT) != end) return FLT_ERR_FILE_READ;
    state->position = end;
    return fitAlignBlock(state);
}

// The rest of an IMAGE extension's header, after its XTENSION card, then its data passed
// and the record appended. Out of line, so that the first card of every block of a table
// costs that card and its keyword only. 1 recorded; 0, -11, -144 not a page; -27; -1 or -7,
// which end the request; FIT_FILE_ENDS, after which the scan reads nothing more.
__attribute__((noinline)) int32_t readImageHeader(FitState* state) {
    int32_t result = 0;
    FitExtImage image = {0, 0, 0, 0};
    FitCard card;
    for (;;) {
        int32_t read = fitReadCard(state, &card);
        if (read != FLT_SUCCESS) return read;
        if (fitCardIs(&card, "BITPIX  ")) {
            image.bitsPerPixel = fitCardInteger(&card);
            if (!fitIsSupportedDepth(image.bitsPerPixel)) result = FLT_ERR_BITS_PER_PIXEL;
        } else if (fitCardIs(&card, "NAXIS   ")) {
            int32_t r = fitReadAxes(state, fitCardInteger(&card), &image.width, &image.height);
            if (r == FLT_ERR_FILE_READ || r == FIT_FILE_ENDS) return r;
            // No data array (NAXIS = 0, or a later axis of 0): counting one sample, or the
            // first two axes, would skip the next header.
            if (r == FLT_ERR_NOT_SUPPORTED) image.width = image.height = 0;
            if (result != FLT_ERR_BITS_PER_PIXEL) result = r;
        } else if (fitCardIs(&card, "END     ")) {
            break;
        }
    }
    int32_t moved = fitAlignBlock(state);
    image.dataOffset = state->position;
    int32_t dataSize = -1;
    if (moved == FLT_SUCCESS) {
        dataSize = fitUnitDataSize(image.bitsPerPixel, image.width, image.height, image.dataOffset);
        // A unit whose sizes do not fit is not a page; the scan goes on at the block after its
        // header, since its data size means nothing.
        if (dataSize >= 0) moved = skipData(state, dataSize);
    }
    if (moved == FLT_ERR_FILE_READ) return moved;
    if (result == FLT_SUCCESS && dataSize < 0) result = FLT_ERR_DIMENSIONS;
    if (result == FLT_SUCCESS) {
        state->hasExtensions = 1;
        result = appendExtension(state, image);
        if (result != FLT_SUCCESS) return result;
    }
    // -27 refuses the file wherever it stands; otherwise the end of the file ends the scan.
    return result == FLT_ERR_BITS_PER_PIXEL || moved == FLT_SUCCESS ? result : moved;
}

// Parses one header at the current block, as readImageHeader gives; -144 when the block does
// not begin an IMAGE extension.
int32_t fitReadExtension(FitState* state) {
    FitCard card;
    int32_t read = fitReadCard(state, &card);
    if (read != FLT_SUCCESS) return read;
    if (!fitCardIs(&card, "XTENSION") || !fitCardNamesImage(&card)) return FLT_ERR_NOT_SUPPORTED;
    return readImageHeader(state);
}

// True when the scan goes on after a header: it was recorded, or the file's own bytes pass
// it over (not an IMAGE extension, no NAXIS, sizes that do not fit, a cube, no data).
inline bool scanGoesOn(int32_t r) {
    return r == FLT_ERR_NOT_SUPPORTED || r == FLT_SUCCESS || r == 0 || r == FLT_ERR_DIMENSIONS;
}

// Walks the file after the primary data, block by block, recording IMAGE extensions: 1, or
// -1, -7, -27. Every pass reads a whole card and ends on a later block boundary, so position
// grows by a block at least each time and the walk ends at fileSize.
int32_t fitScanExtensions(FitState* state) {
    // fitReadHeader has checked that the primary's sizes fit.
    int32_t dataSize =
        fitUnitDataSize(state->bitsPerPixel, state->width, state->height, state->dataOffset);
    int32_t r = skipData(state, dataSize);
    while (r == FLT_SUCCESS && state->position < state->fileSize) {
        r = fitReadExtension(state);
        if (!scanGoesOn(r)) break;
        r = fitAlignBlock(state);
    }
    return r == FIT_FILE_ENDS ? FLT_SUCCESS : r;
}

}  // namespace

int32_t fitCheckSignature(FitState* state) {
    FitCard card;
    if (fitReadCard(state, &card) != FLT_SUCCESS) return FLT_ERR_FILE_READ;
    if (!fitCardIs(&card, "SIMPLE  ")) return FLT_ERR_FILE_FORMAT;
    if (krnCompare(card.bytes + FIT_KEYWORD_SIZE, "= ", 2) != 0) return FLT_ERR_FILE_FORMAT;
    return fitCardLogical(&card) ? FLT_SUCCESS : FLT_ERR_FILE_FORMAT;
}

int32_t fitReadHeader(FitState* state) {
    int32_t result = FLT_SUCCESS;
    bool extend = false;
    FitCard card;
    for (;;) {
        if (fitReadCard(state, &card) != FLT_SUCCESS) return FLT_ERR_FILE_READ;
        if (fitCardIs(&card, "BITPIX  ")) {
            state->bitsPerPixel = fitCardInteger(&card);
            if (!fitIsSupportedDepth(state->bitsPerPixel)) return FLT_ERR_BITS_PER_PIXEL;
        } else if (fitCardIs(&card, "NAXIS   ")) {
            result = fitReadAxes(state, fitCardInteger(&card), &state->width, &state->height);
            if (result == FLT_ERR_FILE_READ || result == FIT_FILE_ENDS) return FLT_ERR_FILE_READ;
        } else if (fitCardIs(&card, "EXTEND  ")) {
            extend = extend || fitCardLogical(&card);
        } else if (fitCardIs(&card, "END     ")) {
            break;
        }
    }
    if (result != FLT_SUCCESS) return result;
    // A primary whose sizes do not fit 32 bits, its data offset included, is refused whole:
    // nothing after it can be found.
    int32_t aligned = fitAlignBlock(state);
    if (aligned == FIT_FILE_ENDS) return FLT_ERR_DIMENSIONS;
    if (aligned != FLT_SUCCESS) return aligned;
    if (fitUnitDataSize(state->bitsPerPixel, state->width, state->height, state->position) < 0) {
        return FLT_ERR_DIMENSIONS;
    }
    state->dataOffset = state->position;
    return extend ? fitScanExtensions(state) : FLT_SUCCESS;
}

FitExtImage fitSelectPage(FitState* state, LoadOptions* options) {
    int32_t pageCount = state->extensionCount + 1;
    if (options->pageNumber > pageCount) options->pageNumber = pageCount;
    if (options->pageNumber <= 0) options->pageNumber = 1;
    if (options->pageNumber == 1) {
        return FitExtImage{state->width, state->height, state->bitsPerPixel, state->dataOffset};
    }
    return state->extensions[options->pageNumber - 2];
}
