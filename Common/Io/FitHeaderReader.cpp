// The first card, the primary header and its axes.
#include "FitAlign.h"
#include "FitCard.h"
#include "FitSizes.h"
#include "FitState.h"
#include "KrnResult.h"
#include "KrnServices.h"

int32_t fitCheckSignature(FitState* state) {
    FitCard card;
    if (fitReadCard(state, &card) != 1) return FLT_ERR_FILE_READ;
    if (!fitCardIs(&card, "SIMPLE  ")) return FLT_ERR_FILE_FORMAT;
    if (krnCompare(card.bytes + 8, "= ", 2) != 0) return FLT_ERR_FILE_FORMAT;
    return fitCardLogical(&card) ? FLT_SUCCESS : FLT_ERR_FILE_FORMAT;
}

int32_t fitReadAxes(FitState* state, int32_t axisCount, int32_t* width, int32_t* height) {
    *width = 1;
    *height = 1;
    if (axisCount == 0) return FLT_ERR_NOT_SUPPORTED;
    FitCard card;
    // Axes are known by their place: every one of the axisCount cards is consumed here.
    for (int64_t k = 1; k <= axisCount; ++k) {
        if (fitReadCard(state, &card) != 1) return FLT_ERR_FILE_READ;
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

int32_t fitReadHeader(FitState* state) {
    int32_t result = FLT_SUCCESS;
    bool extend = false;
    FitCard card;
    for (;;) {
        if (fitReadCard(state, &card) != 1) return FLT_ERR_FILE_READ;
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
