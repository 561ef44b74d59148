// Opens a filter library by path and finds its three operations by name, as the kernel does.
#pragma once

#include <string>

#include "FltOperationTypes.h"
#include "Probe.h"

namespace quorril {

struct FilterLibrary {
    void* module;
    FltInfoFn info;
    FltLoadFn load;
    FltSaveFn save;
};

// Loads the library at path. Returns false, with a reason in error, when the library cannot
// be loaded or lacks one of the three operations; library is then left empty.
QUORRIL_API bool loadFilter(const std::string& path, FilterLibrary* library, std::string* error);
QUORRIL_API void unloadFilter(FilterLibrary* library);

}  // namespace quorril
