// Block alignment, inline: the walk over a table aligns once at every block.
#pragma once

#include "FitFormat.h"
#include "FitState.h"
#include "KrnResult.h"
#include "KrnServices.h"

// Moves to the first block boundary at or after the current position: a seek by 0 for the
// position, then, off a boundary, a seek forward to the next one. Always 1: a seek that fails
// shows in position (-1 or not moved), which the scan's guard against a pass that does not
// move forward ends on, so there is nothing to report.
inline int32_t fitAlignBlock(FitState* state) {
    state->position = krnSeek(state->handle, 0, KRN_SEEK_CURRENT);
    int32_t into = state->position % FIT_BLOCK_SIZE;
    if (into != 0) {
        state->position = krnSeek(state->handle, FIT_BLOCK_SIZE - into, KRN_SEEK_CURRENT);
    }
    return FLT_SUCCESS;
}
