// Block alignment, inline: the walk over a table aligns once at every block.
#pragma once

#include "FitFileEnds.h"
#include "FitFormat.h"
#include "FitState.h"
#include "KrnResult.h"
#include "KrnServices.h"

// Moves to the first block boundary at or after position: a seek by 0 asks the kernel where
// the file is, then, off a boundary, a seek forward to the next one.
// 1: position is that boundary.
// -7: a seek returned -1, or another position than position (the query) or the boundary (the
//   step). Unchecked, a failed query made -1 % 2880 a step of 2881 bytes, and a failed step
//   left -1 as the next data offset, which the size rule accepts: rows read from the wrong
//   place, reported as success.
// FIT_FILE_ENDS: the boundary lies beyond 2^31 - 1, where no 32-bit position reaches; no
//   step is made.
inline int32_t fitAlignBlock(FitState* state) {
    int32_t at = state->position;  // never negative
    if (krnSeek(state->handle, 0, KRN_SEEK_CURRENT) != at) return FLT_ERR_FILE_READ;
    int32_t into = (int32_t)((uint32_t)at % FIT_BLOCK_SIZE);
    if (into == 0) return FLT_SUCCESS;
    int32_t step = FIT_BLOCK_SIZE - into;
    // at + step > 2^31 - 1, tested without forming the sum.
    if (at > INT32_MAX - step) return FIT_FILE_ENDS;
    if (krnSeek(state->handle, step, KRN_SEEK_CURRENT) != at + step) return FLT_ERR_FILE_READ;
    state->position = at + step;
    return FLT_SUCCESS;
}
