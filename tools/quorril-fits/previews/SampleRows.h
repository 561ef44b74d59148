// How the previews read the host's rows: 8 and 16-bit samples unsigned (16-bit FITS samples
// shown as stored value + 32768), 32-bit samples signed, all in machine byte order.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

template <typename Sample>
inline Sample sampleAt(const uint8_t* row, size_t x) {
    Sample v;
    memcpy(&v, row + sizeof(Sample) * x, sizeof(Sample));
    return v;
}
