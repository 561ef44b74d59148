// The header work that fltInfo and fltLoad share.
#pragma once

#include "../Io/FitState.h"
#include "KrnRecords.h"
#include "KrnResult.h"

#define FIT_UNIT_FIT L".\\Common\\Fit"

// Prepares state for the open file, checks the signature, reads the headers and selects the
// page that options ask for. On failure page is untouched; in every case the caller then
// releases the extension list with fltReleaseExtensions.
int32_t fltReadFile(FitState* state, int32_t handle, LoadOptions* options, FitExtImage* page);

// Releases the extension list when the state holds one; safe when it never existed.
void fltReleaseExtensions(FitState* state);

// The sample order code of a depth: 0 for 8 bits, 1 for 32, 2 for anything else.
inline int32_t fltSampleOrder(int32_t bitsPerPixel) {
    return bitsPerPixel == 8    ? FLT_SAMPLES_8
           : bitsPerPixel == 32 ? FLT_SAMPLES_32
                                : FLT_SAMPLES_OTHER;
}
