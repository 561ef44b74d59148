/*
 * Loads the FITS filter library on the first call and hands the same one back from then on, taking
 * it from the program's own folder or, when none is there, from FLTFITS_BUILD_PATH.
 */
#include "FilterLocation.h"

#include <unistd.h>

#include <string>

#include "HostError.h"

namespace {

// The folder of this program, from the kernel's own link to it.
std::string programFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    std::string p(path, (size_t)n);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

}  // namespace

const quorril::FilterLibrary& fitsFilter() {
    static quorril::FilterLibrary library;
    static bool loaded = false;
    if (loaded) return library;
    std::string beside = programFolder() + "/libfltfits.so";
    std::string error;
    if (access(beside.c_str(), F_OK) == 0) {
        // A library that is there but does not load ends in an error; the build path is not tried
        // in its place.
        if (!quorril::loadFilter(beside, &library, &error)) {
            throw HostError(EXIT_REFUSED, "the FITS filter cannot be loaded: " + error);
        }
    } else if (!quorril::loadFilter(FLTFITS_BUILD_PATH, &library, &error)) {
        throw HostError(EXIT_REFUSED, "the FITS filter is neither beside this program nor at " +
                                          std::string(FLTFITS_BUILD_PATH) + ": " + error);
    }
    // Set only after a load has worked, so a call after a failure tries again.
    loaded = true;
    return library;
}
