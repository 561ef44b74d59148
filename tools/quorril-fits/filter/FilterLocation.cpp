#include "filter/FilterLocation.h"

#include <string>

#include "HostError.h"
#include "PlatformCalls.h"

namespace {

// The folder of this program.
std::string programFolder() {
    std::string p = programPath();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

bool exists(const std::string& path) { return nameExists(path); }

// Where to look, first found first taken. The build tree's place is written relative to
// this program (no path of the build machine in the binary) and is looked at only while a
// CMakeCache.txt marks the folder above as a build folder, so an installed copy never
// reaches into a build tree.
std::string filterPath() {
    std::string folder = programFolder();
    for (const char* relative : {"/" FLTFITS_FILTER_FILE, "/../lib/" FLTFITS_FILTER_FILE}) {
        if (exists(folder + relative)) return folder + relative;
    }
    std::string buildFolder = folder + "/" FLTFITS_BUILD_FOLDER;
    if (exists(buildFolder + "/CMakeCache.txt")) return buildFolder + "/" FLTFITS_BUILD_FILTER;
    return std::string();
}

}  // namespace

const quorril::FilterLibrary& fitsFilter() {
    static quorril::FilterLibrary library;
    static bool loaded = false;
    if (loaded) return library;
    std::string path = filterPath();
    if (path.empty()) {
        throw HostError(EXIT_REFUSED, "the FITS filter " FLTFITS_FILTER_FILE " is neither beside this "
                                      "program nor in ../lib");
    }
    std::string error;
    if (!quorril::loadFilter(path, &library, &error)) {
        throw HostError(EXIT_REFUSED, "the FITS filter cannot be loaded: " + error);
    }
    loaded = true;
    return library;
}
