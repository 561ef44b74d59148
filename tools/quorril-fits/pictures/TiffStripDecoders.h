// The compressed strips of a TIFF, decoded as libtiff decodes them: Deflate, LZW (in its
// usual form, codes high bit first) and PackBits. Each strip's bytes are read from the file
// a chunk at a time through the caller's read, so what is held is bounded whatever a strip
// claims.
#pragma once

#include <stdint.h>
#include <stddef.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// All of count bytes at offset into `into`; throws HostError otherwise.
typedef std::function<void(uint64_t offset, uint8_t* into, size_t count)> ReadBytes;

struct StripDecoder {
    virtual ~StripDecoder() = default;
    // The strip of `bytes` bytes at `offset`, which lie in the file (the caller checks).
    void begin(uint64_t offset, uint64_t bytes);
    // The next count bytes of samples, a row's: false when the strip ends first or is
    // damaged, with the reason in `problem`, words that follow the strip's name ("holds
    // fewer rows than it should").
    virtual bool take(uint8_t* into, size_t count) = 0;
    // The most bytes of samples one byte of the strip can give.
    uint32_t mostPerByte = 1;
    std::string problem;

  protected:
    explicit StripDecoder(ReadBytes read);
    virtual void restart() = 0;
    // The strip's bytes after those taken, a chunk of them: false when none is left.
    bool refill();
    ReadBytes read;
    uint64_t offset = 0, left = 0;
    std::vector<uint8_t> chunk;
    size_t at = 0, filled = 0;  // chunk[at, filled) not yet taken
};

// TIFF's compression numbers that a decoder is made for.
bool tiffCompressionDecoded(uint32_t compression);
// A decoder of the scheme, which tiffCompressionDecoded takes.
std::unique_ptr<StripDecoder> openStripDecoder(uint32_t compression, ReadBytes read);
