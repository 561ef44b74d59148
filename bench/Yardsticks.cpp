/*
 * Reads, writes and walks FITS files with plain POSIX calls, as a baseline for timing. Headers are
 * parsed in 2880-byte blocks into a Unit, which gathers values across blocks until END; the reader
 * takes the image's shape from it, the walker the size of the data to pass over. Reader and writer
 * move one row at a time through a single buffer and swap only 16-bit samples, since FITS stores
 * them high byte first.
 */
#include "Yardsticks.h"

#include <emmintrin.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Touch.h"

namespace {

const int32_t CARD = 80;
const int32_t BLOCK = 2880;

// count is in bytes. With 20, one vector step swaps bytes 0 to 15 and the loop below swaps the
// pairs at 16 and 18; an odd last byte stays as it is.
void swap16(uint8_t* bytes, int32_t count) {
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i v = _mm_loadu_si128((const __m128i*)(bytes + i));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128((__m128i*)(bytes + i), v);
    }
    for (; i + 1 < count; i += 2) {
        uint8_t t = bytes[i];
        bytes[i] = bytes[i + 1];
        bytes[i + 1] = t;
    }
}

// The rest of the 8-byte field must be blank, so "NAXIS" does not match a NAXIS1 card.
bool isKeyword(const uint8_t* card, const char* keyword) {
    size_t n = strlen(keyword);
    if (memcmp(card, keyword, n) != 0) return false;
    for (size_t i = n; i < 8; ++i) {
        if (card[i] != ' ') return false;
    }
    return true;
}

// The value field starts at byte 10, after "= ". Cards have no terminator, so the 70 bytes are
// copied and ended with 0; strtoll skips leading blanks, stops at a comment and gives 0 when there
// is no number.
int64_t intValue(const uint8_t* card) {
    char text[CARD - 9];
    memcpy(text, card + 10, CARD - 10);
    text[CARD - 10] = 0;
    return strtoll(text, nullptr, 10);
}

// The keywords of one header unit that decide its size and kind.
struct Unit {
    bool image = false;
    int64_t bits = 0;
    int64_t axes[8] = {};
    int64_t axisCount = 0;
    int64_t pcount = 0;
    int64_t gcount = 1;

    // Without axes there are no data; the empty product 1 would claim a sample. BITPIX may be
    // negative (floating point), hence the absolute value: -32 with 10 x 10 gives 32 / 8 * 1 * (0
    // + 100) = 400.
    int64_t dataBytes() const {
        if (axisCount == 0) return 0;
        int64_t n = 1;
        for (int64_t k = 0; k < axisCount && k < 8; ++k) n *= axes[k];
        return (bits < 0 ? -bits : bits) / 8 * gcount * (pcount + n);
    }
};

// Parses one header block; true when it holds the END card.
bool parseBlock(const uint8_t* block, Unit* unit) {
    for (int32_t at = 0; at < BLOCK; at += CARD) {
        const uint8_t* card = block + at;
        if (isKeyword(card, "END")) return true;
        if (isKeyword(card, "XTENSION")) unit->image = memcmp(card + 10, "'IMAGE   '", 10) == 0;
        if (isKeyword(card, "SIMPLE")) unit->image = true;
        if (isKeyword(card, "BITPIX")) unit->bits = intValue(card);
        if (isKeyword(card, "NAXIS")) unit->axisCount = intValue(card);
        if (isKeyword(card, "PCOUNT")) unit->pcount = intValue(card);
        if (isKeyword(card, "GCOUNT")) unit->gcount = intValue(card);
        // The blank after the digit keeps NAXIS10 from being taken for NAXIS1.
        if (memcmp(card, "NAXIS", 5) == 0 && card[5] >= '1' && card[5] <= '8' && card[6] == ' ') {
            unit->axes[card[5] - '1'] = intValue(card);
        }
    }
    return false;
}

int64_t roundUp(int64_t bytes) { return (bytes + BLOCK - 1) / BLOCK * BLOCK; }

bool readAll(int fd, void* buffer, int32_t count) {
    return read(fd, buffer, (size_t)count) == (ssize_t)count;
}

}  // namespace

bool minimalRead(const char* path, bool check, RowsRead* out) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t block[BLOCK];
    Unit unit;
    bool ended = false;
    while (!ended) {
        if (!readAll(fd, block, BLOCK)) break;
        ended = parseBlock(block, &unit);
    }
    *out = RowsRead{(int32_t)unit.axes[0], (int32_t)unit.axes[1], (int32_t)unit.bits, 0, 0};
    int32_t rowBytes = out->bits / 8 * out->width;
    // A header without END, or a row size of zero or less (as a negative BITPIX gives), leaves row
    // null, so the loop is skipped and the call fails through the common cleanup.
    uint8_t* row = ended && rowBytes > 0 ? (uint8_t*)malloc((size_t)rowBytes) : nullptr;
    bool ok = row != nullptr;
    for (int32_t y = 0; ok && y < out->height; ++y) {
        ok = readAll(fd, row, rowBytes);
        if (ok && out->bits == 16) swap16(row, rowBytes);
        if (check) out->sum += sampleSum(row, rowBytes, out->bits);
        out->touched += touchRow(row, rowBytes);
    }
    free(row);
    close(fd);
    return ok;
}

bool minimalWrite(const char* path, const RowSource& source) {
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    char header[BLOCK];
    memset(header, ' ', BLOCK);
    std::string values[] = {"T", std::to_string(source.bits), "2", std::to_string(source.width),
                            std::to_string(source.height)};
    const char* keywords[] = {"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2"};
    for (int32_t k = 0; k < 5; ++k) {
        char text[CARD + 1];
        // 8 + 2 + 20 characters: the value ends at byte 30, as the fixed format wants. Only n
        // bytes are copied, so the terminator stays out of the header.
        int n = snprintf(text, sizeof text, "%-8s= %20s", keywords[k], values[k].c_str());
        memcpy(header + k * CARD, text, (size_t)n);
    }
    memcpy(header + 5 * CARD, "END", 3);
    bool ok = write(fd, header, BLOCK) == BLOCK;
    std::vector<uint8_t> row((size_t)source.rowBytes);
    for (int32_t y = 0; ok && y < source.height; ++y) {
        fetchRow(source, y, row.data());
        if (source.bits == 16) swap16(row.data(), source.rowBytes);
        ok = write(fd, row.data(), (size_t)source.rowBytes) == (ssize_t)source.rowBytes;
    }
    int64_t data = (int64_t)source.rowBytes * source.height;
    // For 8192 x 8192 at 8 bits, 67108864 rounds up to 67109760, a fill of 896.
    int32_t fill = (int32_t)(roundUp(data) - data);
    std::vector<uint8_t> zeros((size_t)fill);
    if (ok && fill > 0) ok = write(fd, zeros.data(), (size_t)fill) == (ssize_t)fill;
    // close comes first so that it runs even after a failed write.
    return close(fd) == 0 && ok;
}

int32_t minimalWalk(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int64_t size = lseek(fd, 0, SEEK_END);
    int64_t position = 0;
    int32_t images = 0;
    uint8_t block[BLOCK];
    while (position < size) {
        Unit unit;
        bool ended = false;
        while (!ended && pread(fd, block, BLOCK, position) == BLOCK) {
            position += BLOCK;
            ended = parseBlock(block, &unit);
        }
        // A short block or a header without END ends the walk; the images counted so far are still
        // returned.
        if (!ended) break;
        // A primary header with NAXIS 0 holds no image and is not counted.
        images += unit.image && unit.axisCount > 0;
        position += roundUp(unit.dataBytes());
    }
    close(fd);
    return images;
}
