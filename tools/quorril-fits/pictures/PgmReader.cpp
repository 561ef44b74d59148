// Binary grey PGM (P5) to save. It is read once, its rows kept in a spill file as they
// come: the range of the samples, which decides the depth, and the rows saved then come
// from the same bytes, even when the file is rewritten while it is read.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "HostError.h"
#include "PlatformCalls.h"
#include "Progress.h"
#include "Retry.h"
#include "pictures/PictureRows.h"
#include "pictures/RowSpill.h"

namespace {

[[noreturn]] void notPgm(const InputFile& input, const std::string& why) {
    throw HostError(EXIT_REFUSED, input.name + " cannot be read as a PGM picture: " + why);
}

// A read that failed, in the system's words, is not a file that ends early: a failing
// disk must not be told apart as a damaged picture.
[[noreturn]] void cannotRead(const InputFile& input, int error) {
    throw HostError(EXIT_REFUSED, input.name + " cannot be read: " + strerror(error));
}

// All of count bytes at offset: 0; else the system's error of the read that failed, or -1
// when the file ends first.
int readAt(int fd, uint8_t* into, size_t count, int64_t offset) {
    while (count > 0) {
        int64_t n = retryInterrupted([&] { return readFileAt(fd, into, count, offset); });
        if (n < 0) return errno;
        if (n == 0) return -1;
        into += n;
        count -= (size_t)n;
        offset += n;
    }
    return 0;
}

// The header's bytes one at a time, read a block at a time.
struct HeaderBytes {
    explicit HeaderBytes(int fd) : fd(fd) {}
    int next() {
        if (at == filled) {
            int64_t n = retryInterrupted(
                [this] { return readFileAt(fd, block, sizeof block, offset + (int64_t)filled); });
            if (n < 0) error = errno;
            if (n <= 0) return EOF;
            offset += filled;
            filled = (size_t)n;
            at = 0;
        }
        return block[at++];
    }
    int64_t position() const { return offset + (int64_t)at; }
    int fd;
    uint8_t block[4096];
    int64_t offset = 0;
    size_t filled = 0;
    size_t at = 0;
    int error = 0;  // of a read that failed, which ends the bytes as the file's end does
};

// The next byte of the header as Netpbm reads it: a comment, from # to the end of its line,
// stands wherever it is for the CR or LF that ends it (EOF when the file ends first).
int headerByte(HeaderBytes* in) {
    int c = in->next();
    if (c != '#') return c;
    do c = in->next();
    while (c != '\n' && c != '\r' && c != EOF);
    return c;
}

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next header number, after blanks and comments; -1 when there is none.
long long headerNumber(HeaderBytes* in) {
    int c = headerByte(in);
    while (isBlank(c)) c = headerByte(in);
    if (c < '0' || c > '9') return -1;
    long long value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return -1;
        c = headerByte(in);
    }
    // Exactly one blank, or a comment, ends the header's last number; the samples follow.
    if (!isBlank(c)) return -1;
    return value;
}

// The picture's sample form from the file's: 16-bit samples high byte first.
void toSamples(const PictureShape& shape, const uint8_t* from, uint8_t* to) {
    if (shape.bits == 8) {
        memcpy(to, from, shape.rowBytes());
        return;
    }
    for (int32_t x = 0; x < shape.width; ++x) {
        uint16_t v = (uint16_t)(from[2 * (size_t)x] << 8 | from[2 * (size_t)x + 1]);
        memcpy(to + 2 * (size_t)x, &v, 2);
    }
}

}  // namespace

std::unique_ptr<PictureRows> readPgmRows(const InputFile& input, const ShapeCheck& check) {
    HeaderBytes in(input.fd);
    int p = in.next(), kind = in.next();
    if (in.error) cannotRead(input, in.error);
    if (p != 'P') notPgm(input, "it is not a PNM file");
    if (kind == '3' || kind == '6') notPgm(input, "it is a colour (PPM) picture");
    if (kind != '5') notPgm(input, "only binary grey PGM (P5) is read");
    long long width = headerNumber(&in);
    long long height = headerNumber(&in);
    long long maxval = headerNumber(&in);
    if (in.error) cannotRead(input, in.error);
    if (width < 1 || height < 1 || maxval < 1 || maxval > 65535) {
        notPgm(input, "its header is damaged");
    }
    int64_t dataStart = in.position();
    std::unique_ptr<SpilledRows> rows(new SpilledRows(input));
    PictureShape& shape = rows->shape;
    shape.width = (int32_t)width;
    shape.height = (int32_t)height;
    shape.bits = maxval > 255 ? 16 : 8;
    check(shape);
    // The samples must all be there before any is read: the header alone may announce
    // gigabytes.
    uint64_t held = input.size > dataStart ? (uint64_t)(input.size - dataStart) : 0;
    if (held < shape.bytes()) {
        notPgm(input, "it is truncated: its header announces " + std::to_string(width) + " x " +
                          std::to_string(height) + " samples (" + std::to_string(shape.bytes()) +
                          " bytes), and " + std::to_string(held) + " bytes follow it");
    }
    // The range and the spill, from rows read in blocks of about a MiB.
    rows->spill.reset(new RowSpill(shape.rowBytes(), shape.height, input.name + " cannot be saved"));
    Progress progress("reading " + input.name, shape.height);
    size_t rowBytes = shape.rowBytes();
    size_t blockRows = rowBytes < (1u << 20) ? (1u << 20) / rowBytes : 1;
    std::vector<uint8_t> block(blockRows * rowBytes), row(rowBytes);
    for (int32_t y = 0; y < shape.height; y += (int32_t)blockRows) {
        size_t count = (size_t)shape.height - (size_t)y < blockRows ? (size_t)(shape.height - y)
                                                                     : blockRows;
        int failure = readAt(input.fd, block.data(), count * rowBytes,
                             dataStart + (int64_t)y * (int64_t)rowBytes);
        if (failure > 0) cannotRead(input, failure);
        if (failure < 0) notPgm(input, shortReadReason(input, "it ends before its last row"));
        for (size_t k = 0; k < count; ++k) {
            toSamples(shape, block.data() + k * rowBytes, row.data());
            addRowToRange(shape, row.data(), &rows->range);
            rows->spill->append(row.data());
            progress.stepDone();
        }
    }
    rows->spill->finishWriting();
    return std::unique_ptr<PictureRows>(rows.release());
}
