// A gzip file unpacked by the host itself, its bytes counted as they come out of zlib: the
// size that its trailer states (modulo 2^32, and only what the writer claims) is never used,
// so a file that unpacks to more than the limit is stopped there, whatever it says.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum class InflateOutcome { Unpacked, OverLimit, Damaged, Unreadable };

struct Inflated {
    InflateOutcome outcome = InflateOutcome::Unreadable;
    std::vector<unsigned char> bytes;  // the whole unpacked file, when Unpacked
    std::string problem;               // zlib's or the system's words otherwise
};

// The most the host unpacks of one file.
extern const uint64_t LARGEST_UNPACKED;

// Every gzip member of the file at fd (one after the other, as gunzip reads them; bytes after
// the last member that begin no other are left, as gunzip leaves them), at most limit bytes.
// Two passes: the first counts and stops past the limit without keeping anything, the second
// fills a buffer of the size found.
Inflated inflateCounted(int fd, uint64_t limit);

// The same on bytes in memory (the fuzz target's input).
Inflated inflateCounted(const unsigned char* data, size_t size, uint64_t limit);
