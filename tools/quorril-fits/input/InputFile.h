// An input as every command reads it: a regular file, opened once and held open, so that
// the host's checks, the filter's reads and the host's own reads all see the same file.
#pragma once

#include <stdint.h>

#include <string>

#include "input/KernelName.h"

struct InputFile {
    std::string name;        // as the user gave it: the name for every message
    int fd = -1;             // read only
    KernelName kernelName;   // the name the kernel opens: this open file itself where the
                             // system has /proc, else the name
    int64_t size = 0;        // its bytes when it was opened

    InputFile() = default;
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    ~InputFile();

    // Whether the file now holds fewer bytes than when it was opened.
    bool shrank() const;
};

// Opens name for reading. Only a regular file is opened: a FIFO, a socket or a device is
// refused before any open, so nothing waits on a writer that never comes. Throws HostError
// (EXIT_REFUSED) with the file's name and the system's reason.
InputFile openInput(const std::string& name);

// The sentence for a read that stopped short: "the file ended while it was read" when it
// shrank, else truncated (the file is shorter than its own header says).
std::string shortReadReason(const InputFile& input, const std::string& truncated);
