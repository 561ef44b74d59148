// Binary PGM (P5): a short text header, then samples of one byte, or of two bytes most
// significant first when the largest value is above 255.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "HostError.h"
#include "pictures/ImageFiles.h"

namespace {

// Closes the handle on each way out, including a throw by notPgm or HostError. f stays null when
// fopen failed, so callers test it before use, while errno still tells why.
struct OpenedFile {
    FILE* f;
    OpenedFile(const std::string& path, const char* mode) : f(fopen(path.c_str(), mode)) {}
    ~OpenedFile() {
        if (f) fclose(f);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
};

[[noreturn]] void notPgm(const std::string& path, const std::string& why) {
    throw HostError(EXIT_REFUSED, path + " cannot be read as a PGM picture: " + why);
}

// The next header number, after blanks and # comments; -1 when there is none.
long long headerNumber(FILE* f) {
    int c = fgetc(f);
    // After a comment, c is its newline and the next fgetc steps past it, so several comments and
    // blanks may follow each other. In "# a\n3 2" the first call skips to 3 and also takes the
    // space, leaving the file at 2. At the file's end c is EOF, which leaves the loop and fails
    // the digit test.
    while (c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (c == '#') {
            while (c != '\n' && c != EOF) c = fgetc(f);
        }
        c = fgetc(f);
    }
    if (c < '0' || c > '9') return -1;
    long long value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        // Tested after each digit, so value cannot grow far enough to overflow a long long, and
        // the casts to int32_t in readPgm lose nothing.
        if (value > INT32_MAX) return -1;
        c = fgetc(f);
    }
    // Exactly one blank ends the header's last number; the samples follow it.
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return -1;
    return value;
}

}  // namespace

Picture readPgm(const std::string& path) {
    OpenedFile file(path, "rb");
    if (!file.f) throw HostError(EXIT_REFUSED, path + " cannot be opened: " + strerror(errno));
    char magic[2] = {0, 0};
    if (fread(magic, 1, 2, file.f) != 2 || magic[0] != 'P') notPgm(path, "it is not a PNM file");
    if (magic[1] == '3' || magic[1] == '6') notPgm(path, "it is a colour (PPM) picture");
    if (magic[1] != '5') notPgm(path, "only binary grey PGM (P5) is read");
    // The three calls must keep this order, since each takes up its number and the blank behind
    // it. After the third the file stands at the first sample byte.
    long long width = headerNumber(file.f);
    long long height = headerNumber(file.f);
    long long maxval = headerNumber(file.f);
    if (width < 1 || height < 1 || maxval < 1 || maxval > 65535) {
        notPgm(path, "its header is damaged");
    }
    Picture picture;
    // A largest value of 255 gives one byte per sample, 256 gives two. Samples are not scaled to
    // maxval: a 1000 in a file with maxval 1023 stays 1000.
    int32_t bits = maxval > 255 ? 16 : 8;
    allocatePicture(&picture, (int32_t)width, (int32_t)height, bits, false);
    if (fread(picture.samples.data(), 1, picture.samples.size(), file.f) != picture.samples.size()) {
        notPgm(path, "it is truncated");
    }
    if (bits == 16) {
        for (size_t k = 0; k + 1 < picture.samples.size(); k += 2) {
            // Both bytes are read into v before memcpy overwrites them, so the change can be done
            // in place. Bytes 0x12 0x34 become the value 0x1234 in machine order.
            uint16_t v = (uint16_t)(picture.samples[k] << 8 | picture.samples[k + 1]);
            memcpy(&picture.samples[k], &v, 2);
        }
    }
    return picture;
}

void writePgm(const std::string& path, const std::string& displayName, const Picture& picture,
              Progress* progress) {
    OpenedFile file(path, "wb");
    if (!file.f) {
        throw HostError(EXIT_REFUSED, displayName + " cannot be written: " + strerror(errno));
    }
    fprintf(file.f, "P5\n%d %d\n%d\n", (int)picture.width, (int)picture.height,
            picture.bits == 8 ? 255 : 65535);
    std::vector<uint8_t> row(picture.rowBytes());
    bool written = !ferror(file.f);
    for (int32_t y = 0; written && y < picture.height; ++y) {
        const uint8_t* from = picture.row(y);
        if (picture.bits == 16) {
            for (int32_t x = 0; x < picture.width; ++x) {
                uint16_t v;
                memcpy(&v, from + 2 * x, 2);
                row[2 * (size_t)x] = (uint8_t)(v >> 8);
                row[2 * (size_t)x + 1] = (uint8_t)v;
            }
            // Only 16-bit rows pass through the row buffer; 8-bit rows are written straight from
            // the picture.
            from = row.data();
        }
        written = fwrite(from, 1, picture.rowBytes(), file.f) == picture.rowBytes();
        progress->stepDone();
    }
    // Closed here and not left to the destructor, because fclose writes out what stdio still
    // buffers and a full disk may show only then. Setting f to null keeps the destructor from
    // closing it a second time.
    int closed = fclose(file.f);
    file.f = nullptr;
    if (!written || closed != 0) {
        throw HostError(EXIT_REFUSED, displayName + " cannot be written: " + strerror(errno));
    }
}
