// The host's bitmap: a grey picture held whole, rows from the top of the picture down,
// samples in the machine's byte order. This is what the kernel keeps between a file's
// reader and its writer.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 8;       // 8, 16 or 32 bits per sample
    bool isSigned = false;  // 8 and 16 bits are always unsigned; 32 bits either
    std::vector<uint8_t> samples;

    size_t rowBytes() const { return (size_t)width * (size_t)(bits / 8); }
    uint8_t* row(int32_t y) { return samples.data() + rowBytes() * (size_t)y; }
    const uint8_t* row(int32_t y) const { return samples.data() + rowBytes() * (size_t)y; }
};

// The smallest and largest sample of a picture.
struct SampleRange {
    int64_t low;
    int64_t high;
};

// Makes room for width x height samples of the given depth; throws HostError when the
// picture cannot be held in this 32-bit process.
void allocatePicture(Picture* picture, int32_t width, int32_t height, int32_t bits,
                     bool isSigned);

// The value of sample x of a row, as the picture means it (unsigned, or signed 32 bits).
inline int64_t sampleValue(const Picture& picture, const uint8_t* row, int32_t x) {
    switch (picture.bits) {
    case 8:
        return row[x];
    case 16: {
        uint16_t v;
        memcpy(&v, row + 2 * (size_t)x, 2);
        return v;
    }
    default: {
        uint32_t v;
        memcpy(&v, row + 4 * (size_t)x, 4);
        return picture.isSigned ? (int64_t)(int32_t)v : (int64_t)v;
    }
    }
}

SampleRange sampleRange(const Picture& picture);
