// The header reader: recognises a FITS file, reads its primary header, walks the file for
// IMAGE extensions and picks the requested page.
//
// The caller zeroes a FitState, sets handle and fileSize (a seek to the end), seeks back to
// the start (which must give 0: position counts from there), then runs fitCheckSignature,
// fitReadHeader and fitSelectPage in that order.
// Whatever fitReadHeader returns, the caller then owns the extension list and releases it
// with krnFree when hasExtensions is 1 and the list is not null. The reader never reads
// sample data: it seeks over them.
#pragma once

#include <stdint.h>

#include "FitState.h"

struct LoadOptions;

// Reads the first card: 1 for a true SIMPLE card, -7 when short, -9 otherwise.
int32_t fitCheckSignature(FitState* state);
// Parses the primary header from the second card, then scans for IMAGE extensions when
// EXTEND is true. 1, -1 (the list refused), -7 (a short read of a card that the file holds,
// or a seek that did not land where asked), -11, -27 or -144.
int32_t fitReadHeader(FitState* state);
// Clamps options->pageNumber to the pages found and returns that page's descriptor.
FitExtImage fitSelectPage(FitState* state, LoadOptions* options);
