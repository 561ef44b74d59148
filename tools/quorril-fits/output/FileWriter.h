// Writes into an open file, appended through a buffer or at given positions, and keeps the
// first failure: after it nothing more is written, and the caller asks once, at the end or
// whenever it wants to stop early. A writer in order (standard output, a pipe) only
// appends: a position other than the end fails it with ESPIPE, as a seek on a pipe fails.
#pragma once

#include <stdint.h>
#include <stddef.h>

#include <vector>

struct FileWriter {
    explicit FileWriter(int fd, bool inOrder = false, size_t bufferBytes = 1 << 20)
        : fd(fd), inOrder(inOrder), bufferBytes(bufferBytes) {}
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // At the end of what was appended so far.
    void append(const void* bytes, size_t count);
    // At a position of the file; appends still in the buffer are written first.
    void writeAt(int64_t offset, const void* bytes, size_t count);
    // Writes what the buffer holds; false when anything failed, now or before.
    bool flush();

    bool failed() const { return error != 0; }
    int error = 0;         // errno of the first failure, 0 while none
    int64_t appended = 0;  // where the next append goes
    int64_t extent = 0;    // the end of the furthest byte written

  private:
    void writeOut(int64_t offset, const uint8_t* bytes, size_t count);
    int64_t writeSome(int64_t offset, const uint8_t* bytes, size_t count);
    int fd;
    bool inOrder;
    size_t bufferBytes;
    std::vector<uint8_t> buffer;  // appends not yet written, from appended - buffer.size()
};
