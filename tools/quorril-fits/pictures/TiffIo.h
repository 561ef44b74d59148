// libtiff reading and writing through the host's own file calls: positioned reads of the
// input (never a memory map, which faults when the file shrinks under it), checked writes
// into OUT's scratch file, and libtiff's messages kept per file, not in process-wide state.
#pragma once

#include <stdint.h>
#include <tiffio.h>

#include <string>

#include "output/FileWriter.h"

struct TiffIo {
    int fd = -1;
    FileWriter* writer = nullptr;  // set for a file being written
    int64_t position = 0;
    std::string error;  // libtiff's first error message
};

// Opens the file that io reaches, mode "r" or "w"; null when libtiff refuses it, with its
// reason in io->error. `name` is only for libtiff's messages.
TIFF* openTiff(const std::string& name, const char* mode, TiffIo* io);

// io->error, or the fallback when libtiff said nothing.
std::string tiffReason(const TiffIo& io, const char* fallback);
