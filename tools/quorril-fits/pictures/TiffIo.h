// libtiff reading through the host's own file calls: positioned reads of the input (never
// a memory map, which faults when the file shrinks under it), and libtiff's messages kept
// per file, not in process-wide state. (The host writes its TIFF files itself.)
#pragma once

#include <stdint.h>
#include <tiffio.h>

#include <string>

struct TiffIo {
    int fd = -1;
    int64_t position = 0;
    std::string error;  // libtiff's first error message
};

// Opens the file that io reaches for reading; null when libtiff refuses it, with its reason
// in io->error. `name` is only for libtiff's messages.
TIFF* openTiff(const std::string& name, TiffIo* io);

// io->error, or the fallback when libtiff said nothing.
std::string tiffReason(const TiffIo& io, const char* fallback);
