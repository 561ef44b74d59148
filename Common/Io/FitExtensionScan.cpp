// The walk over the file after the primary data, and the choice of a page.
#include "FitAlign.h"
#include "FitCard.h"
#include "FitSizes.h"
#include "FitState.h"
#include "FitUnit.h"
#include "KrnRecords.h"
#include "KrnResult.h"
#include "KrnServices.h"

namespace {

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
        if (fitReadCard(state, &card) != 1) return FLT_ERR_FILE_READ;
        if (fitCardIs(&card, "BITPIX  ")) {
            image.bitsPerPixel = fitCardInteger(&card);
            if (!fitIsSupportedDepth(image.bitsPerPixel)) result = FLT_ERR_BITS_PER_PIXEL;
        } else if (fitCardIs(&card, "NAXIS   ")) {
            int32_t r = fitReadAxes(state, fitCardInteger(&card), &image.width, &image.height);
            // NAXIS = 0 means no data array: counting one sample would skip the next header.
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

}  // namespace

int32_t fitReadExtension(FitState* state) {
    FitCard card;
    if (fitReadCard(state, &card) != 1) return FLT_ERR_FILE_READ;
    if (!fitCardIs(&card, "XTENSION") || !fitCardNamesImage(&card)) return FLT_ERR_NOT_SUPPORTED;
    return readImageHeader(state);
}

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

FitExtImage fitSelectPage(FitState* state, LoadOptions* options) {
    int32_t pageCount = state->extensionCount + 1;
    if (options->pageNumber > pageCount) options->pageNumber = pageCount;
    if (options->pageNumber <= 0) options->pageNumber = 1;
    if (options->pageNumber == 1) {
        return FitExtImage{state->width, state->height, state->bitsPerPixel, state->dataOffset};
    }
    return state->extensions[options->pageNumber - 2];
}
