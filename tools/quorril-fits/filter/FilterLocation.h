// The FITS filter, loaded as the kernel loads it: from beside this program, else from ../lib
// (an installed tree), else, in a build tree only, from where the build put it.
#pragma once

#include "quorril/Loader.h"

// Loads the filter on first use; throws HostError when it cannot be loaded.
const quorril::FilterLibrary& fitsFilter();
