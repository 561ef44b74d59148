// Loads a filter library with the dynamic linker and finds its operations by name.
#include <dlfcn.h>

#include "quorril/Loader.h"

namespace quorril {

bool loadFilter(const std::string& path, FilterLibrary* library, std::string* error) {
    *library = FilterLibrary{};
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps
    // this library's symbols from resolving those of libraries loaded after it.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        if (error) *error = dlerror();
        return false;
    }
    FilterLibrary found{module, (FltInfoFn)dlsym(module, "fltInfo"),
                        (FltLoadFn)dlsym(module, "fltLoad"), (FltSaveFn)dlsym(module, "fltSave")};
    if (!found.info || !found.load || !found.save) {
        if (error) *error = path + " does not export fltInfo, fltLoad and fltSave";
        // Only the local found holds the handle, so it must be closed before returning.
        dlclose(module);
        return false;
    }
    *library = found;
    return true;
}

void unloadFilter(FilterLibrary* library) {
    // Emptying the record afterwards makes a second unload do nothing.
    if (library->module) dlclose(library->module);
    *library = FilterLibrary{};
}

}  // namespace quorril
