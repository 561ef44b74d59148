/*
 * Serves libtiff's reads, seeks and size queries from a TiffIo, through callbacks handed over when
 * the file is opened. Reads use pread at the position kept there, so the descriptor's own offset
 * is neither used nor moved. The same TiffIo collects the error text, so it must outlive the TIFF
 * that openTiff returns.
 */
#include "pictures/TiffIo.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Retry.h"

namespace {

TiffIo* ioOf(thandle_t handle) { return (TiffIo*)handle; }

tmsize_t readBytes(thandle_t handle, void* into, tmsize_t count) {
    TiffIo* io = ioOf(handle);
    tmsize_t done = 0;
    while (done < count) {
        ssize_t n = retryInterrupted([&] {
            return pread(io->fd, (uint8_t*)into + done, (size_t)(count - done),
                         (off_t)(io->position + done));
        });
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += n;
    }
    io->position += done;
    return done;
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return -1; }

toff_t fileSize(thandle_t handle) {
    TiffIo* io = ioOf(handle);
    struct stat s;
    return fstat(io->fd, &s) == 0 ? (toff_t)s.st_size : 0;
}

toff_t seekTo(thandle_t handle, toff_t offset, int whence) {
    TiffIo* io = ioOf(handle);
    int64_t base = whence == SEEK_CUR ? io->position : whence == SEEK_END ? (int64_t)fileSize(handle) : 0;
    // toff_t is unsigned, so the cast restores a negative offset: from position 100, a SEEK_CUR of
    // -20 gives 80.
    int64_t at = base + (int64_t)offset;
    if (at < 0) return (toff_t)-1;
    io->position = at;
    return (toff_t)at;
}

int closeNothing(thandle_t) { return 0; }  // the file belongs to its owner
// Zero says that no map is to be had, and libtiff then reads through readBytes.
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

int keepError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    (void)module;
    TiffIo* io = (TiffIo*)user;
    if (io->error.empty()) {
        char text[512];
        // Cuts a message at 511 characters and still ends it with a zero.
        vsnprintf(text, sizeof text, format, args);
        io->error = text;
    }
    return 1;  // handled: no process-wide handler prints it
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

TIFF* openTiff(const std::string& name, TiffIo* io) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    // Set before the open, so that a failure in reading the header already leaves its reason in
    // io.
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, io);
    TIFFOpenOptionsSetWarningHandlerExtR(options, dropWarning, nullptr);
    TIFF* tiff = TIFFClientOpenExt(name.c_str(), "r", (thandle_t)io, readBytes, writeNothing,
                                   seekTo, closeNothing, fileSize, mapNothing, unmapNothing,
                                   options);
    // The open has taken what it needs from the options, so they are freed whether it succeeded or
    // not.
    TIFFOpenOptionsFree(options);
    return tiff;
}

std::string tiffReason(const TiffIo& io, const char* fallback) {
    return io.error.empty() ? std::string(fallback) : io.error;
}
