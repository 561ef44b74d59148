/*
 * Gives fuzz targets their scratch files, their checks and a capped allocator. Each path is
 * recorded as it is handed out, and the recorded paths are unlinked at normal exit. A failed check
 * ends in abort, which skips exit handlers, so the input file then stays on disk.
 */
#include "FuzzHost.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "KrnServices.h"
#include "quorril/Probe.h"

extern "C" void* KRN_CALL __real_krnAlloc(int32_t count, int32_t elementSize, int32_t line,
                                          const wchar_t* unit);

// The filter's krnAlloc calls land here (the link wraps them): the stand-in kernel with a cap.
extern "C" void* KRN_CALL __wrap_krnAlloc(int32_t count, int32_t elementSize, int32_t line,
                                          const wchar_t* unit) {
    // Widened before multiplying: 65536 elements of 65536 bytes would wrap to 0 in 32 bits and
    // pass the cap.
    int64_t bytes = (int64_t)count * elementSize;
    if (bytes > fuzzhost::BLOCK_LIMIT) return nullptr;
    return __real_krnAlloc(count, elementSize, line, unit);
}

namespace fuzzhost {

namespace {

std::vector<std::string>& scratchFiles() {
    // Never deleted, so the list still exists when the exit handler walks it.
    static std::vector<std::string>* files = new std::vector<std::string>;
    return *files;
}

void removeScratchFiles() {
    for (const std::string& path : scratchFiles()) unlink(path.c_str());
}

}  // namespace

std::string scratchPath(const char* suffix) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string path =
        std::string(dir) + "/fltfits-fuzz-" + std::to_string((long)getpid()) + suffix;
    // Tested before the push, so the handler is registered once, with the first path.
    if (scratchFiles().empty()) atexit(removeScratchFiles);
    scratchFiles().push_back(path);
    return path;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    require(f != nullptr, "cannot write the scratch file");
    require(size == 0 || fwrite(data, 1, size, f) == size, "short write of the scratch file");
    fclose(f);
}

void require(bool condition, const char* what) {
    if (condition) return;
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
}

void requireClean(int32_t keptHandle) {
    require(quorril::probeLiveBlocks().empty(), "a memory block outlived the call");
    std::vector<int32_t> handles = quorril::probeOpenHandles();
    // With keptHandle 5 only the list {5} passes: {} means it was closed, {5, 6} that another
    // stayed open.
    require(keptHandle == -1 ? handles.empty() : handles.size() == 1 && handles[0] == keptHandle,
            "a handle was left open or the kernel's handle was closed");
    require(quorril::probeAnomalies().empty(), "the kernel saw an unknown block or handle");
}

}  // namespace fuzzhost
