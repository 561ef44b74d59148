// The parts of durable output (output/OutputFile.h) that are the same on every platform:
// the scratch file's name, its size checked once it is stored, and the failure's words.
#include "output/OutputFile.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "HostError.h"
#include "PlatformCalls.h"

std::string scratchNameBeside(const std::string& base, long longestName, uint64_t bits) {
    char tail[40];
    snprintf(tail, sizeof tail, ".quorril-fits-%016llx", (unsigned long long)bits);
    size_t fixed = 1 + strlen(tail);
    size_t room = longestName > 0 && (size_t)longestName > fixed ? (size_t)longestName - fixed : 0;
    std::string stem = base.substr(0, room);
    // Cut between characters, not inside one of several bytes.
    while (stem.size() < base.size() && !stem.empty() &&
           ((unsigned char)base[stem.size()] & 0xC0) == 0x80) {
        stem.pop_back();
    }
    return "." + stem + tail;
}

std::string OutputFile::reasonForSize(int64_t expected, const std::string& fallback) {
    FileFacts s;
    if (factsOfOpenFile(descriptor, &s) != 0) return strerror(errno);
    if (s.size >= expected) return fallback;
    // The bytes that are missing, written again where they belong, fail as they failed.
    static const uint8_t zeros[65536] = {0};
    int64_t missing = expected - s.size;
    size_t count = missing < (int64_t)sizeof zeros ? (size_t)missing : sizeof zeros;
    int64_t n = writeFileAt(descriptor, zeros, count, s.size);
    if (n < 0) return strerror(errno);
    if (n == 0) return strerror(ENOSPC);
    return fallback;
}

void OutputFile::storeWhole(int64_t expectedSize) {
    if (storeFile(descriptor) != 0) fail(strerror(errno));
    FileFacts s;
    if (factsOfOpenFile(descriptor, &s) != 0) fail(strerror(errno));
    if (s.size != expectedSize) {
        fail(reasonForSize(expectedSize, "it holds " + std::to_string((long long)s.size) +
                                             " of the " + std::to_string((long long)expectedSize) +
                                             " bytes written"));
    }
}

void OutputFile::fail(const std::string& why) const {
    throw HostError(EXIT_REFUSED, outName + " cannot be written: " + why +
                                      (target.exists ? "; the older " + outName + " is left as it was"
                                                     : std::string()));
}
