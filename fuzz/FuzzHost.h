// What the fuzz targets share: the input as a file on tmpfs, the kernel's ledgers checked
// after every run, and a hard stop that libFuzzer reports as a finding.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace fuzzhost {

// Rows a target's callbacks take from one page or give to one save before they stop it,
// as a kernel may; pages of 0-byte rows can otherwise ask for 2^31 - 1 callbacks.
const int32_t ROW_LIMIT = 1 << 14;
// The largest block the fuzz kernel grants (a 32-bit process under ASan has little room);
// a larger request gets null, as from a kernel short of memory, so that rows of a huge
// declared width stay a tested path, not an out-of-memory finding.
const int32_t BLOCK_LIMIT = 16 << 20;
// The bytes of rows that a save target's kernel converts for one save before it gives up.
const int32_t SAVE_LIMIT = 1 << 20;

// A path of this process on /dev/shm (falling back to /tmp), with the given suffix.
std::string scratchPath(const char* suffix);
// Replaces the file at path with the bytes.
void writeFile(const std::string& path, const uint8_t* data, size_t size);

// Stops the process with the message when the condition fails.
void require(bool condition, const char* what);
// Requires the kernel's ledgers to be as they were before the run: no live block, no open
// handle but the one given (or none for -1), no anomaly.
void requireClean(int32_t keptHandle);

}  // namespace fuzzhost
