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

// Reads the axisCount cards after a NAXIS card into width and height. 1, -7, -11, -144.
int32_t fitReadAxes(FitState* state, int32_t axisCount, int32_t* width, int32_t* height) {
    *width = 1;
    *height = 1;
    if (axisCount == 0) return FLT_ERR_NOT_SUPPORTED;
    FitCard card;
    // Axes are known by their place: every one of the axisCount cards is consumed here.
    for (int64_t k = 1; k <= axisCount; ++k) {
        if (fitReadCard(state, &card) != FLT_SUCCESS) return FLT_ERR_FILE_READ;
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

// The rest of an IMAGE extension's header, after its XTENSION card, then its data passed
// and the record appended. Out of line, so that the first card of every block of a table
// costs that card and its keyword only.
__attribute__((noinline)) int32_t readImageHeader(FitState* state) {
    int32_t result = 0;
    FitExtImage image = {0, 0, 0, 0};
    FitCard card;
    for (;;) {
        if (fitReadCard(state, &card) != FLT_SUCCESS) return FLT_ERR_FILE_READ;
        if (fitCardIs(&card, "BITPIX  ")) {
            image.bitsPerPixel = fitCardInteger(&card);
            if (!fitIsSupportedDepth(image.bitsPerPixel)) result = FLT_ERR_BITS_PER_PIXEL;
        } else if (fitCardIs(&card, "NAXIS   ")) {
            int32_t r = fitReadAxes(state, fitCardInteger(&card), &image.width, &image.height);
            // No data array (NAXIS = 0, or a later axis of 0): counting one sample, or the
            // first two axes, would skip the next header.
            if (r == FLT_ERR_NOT_SUPPORTED) image.width = image.height = 0;
            if (result != FLT_ERR_BITS_PER_PIXEL) result = r;
        } else if (fitCardIs(&card, "END     ")) {
            break;
        }
    }
    fitAlignBlock(state);
    image.dataOffset = state->position;
    int32_t dataSize =
        fitUnitDataSize(image.bitsPerPixel, image.width, image.height, image.dataOffset);
    // A unit whose sizes do not fit is not a page; the scan goes on at the block after its
    // header, since its data size means nothing.
    if (dataSize >= 0) {
        state->position = krnSeek(state->handle, dataSize, KRN_SEEK_CURRENT);
        fitAlignBlock(state);
    }
    if (result != FLT_SUCCESS) return result;
    if (dataSize < 0) return FLT_ERR_DIMENSIONS;
    state->hasExtensions = 1;
    return appendExtension(state, image);
}

// Parses one header at the current block: 1 recorded, else 0, -1, -7, -11, -27 or -144.
int32_t fitReadExtension(FitState* state) {
    FitCard card;
    if (fitReadCard(state, &card) != FLT_SUCCESS) return FLT_ERR_FILE_READ;
    if (!fitCardIs(&card, "XTENSION") || !fitCardNamesImage(&card)) return FLT_ERR_NOT_SUPPORTED;
    return readImageHeader(state);
}

// Walks the file after the primary data, block by block, recording IMAGE extensions. 1 or -27.
int32_t fitScanExtensions(FitState* state) {
    int32_t dataSize = fitUnitDataSize(state->bitsPerPixel, state->width, state->height,
                                       state->dataOffset);
    state->position = krnSeek(state->handle, dataSize, KRN_SEEK_CURRENT);
    fitAlignBlock(state);
    while (state->position < state->fileSize) {
        int32_t before = state->position;
        if (fitReadExtension(state) == FLT_ERR_BITS_PER_PIXEL) return FLT_ERR_BITS_PER_PIXEL;
        fitAlignBlock(state);
        // A pass that did not move the file forward (a failed read or seek) would repeat.
        if (state->position <= before) break;
    }
    return FLT_SUCCESS;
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
        } else if (fitCardIs(&card, "EXTEND  ")) {
            extend = extend || fitCardLogical(&card);
        } else if (fitCardIs(&card, "END     ")) {
            break;
        }
    }
    if (result != FLT_SUCCESS) return result;
    fitAlignBlock(state);
    // A primary whose sizes do not fit 32 bits is refused whole: nothing after it can be found.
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
