/*
 * Writes bytes to a descriptor, gathering small appends in a buffer. Appends and positioned writes
 * both end in writeOut, which records the first failure in error and so stops later writes. Call
 * flush after the last append, since destruction does not write the buffer.
 */
#include "output/FileWriter.h"

#include <errno.h>
#include <string.h>

#include "PlatformCalls.h"
#include "Retry.h"

int64_t FileWriter::writeSome(int64_t offset, const uint8_t* bytes, size_t count) {
    return inOrder ? writeFileNext(fd, bytes, count) : writeFileAt(fd, bytes, count, offset);
}

void FileWriter::writeOut(int64_t offset, const uint8_t* bytes, size_t count) {
    // A write may store only part: if 3000 of 10000 bytes go out, the next turn sends 7000 from
    // offset + 3000.
    while (count > 0 && !error) {
        int64_t n = retryInterrupted([&] { return writeSome(offset, bytes, count); });
        // A pipe left non-blocking by whoever shares it refuses bytes while it is full.
        if (n < 0 && errno == EAGAIN && inOrder && waitUntilWritable(fd)) continue;
        if (n <= 0) {
            // A write that stores nothing and says no error is a full device too.
            error = n < 0 ? errno : ENOSPC;
            return;
        }
        bytes += n;
        count -= (size_t)n;
        offset += n;
        if (offset > extent) extent = offset;
    }
}

void FileWriter::append(const void* bytes, size_t count) {
    if (error) return;
    if (buffer.capacity() < bufferBytes) buffer.reserve(bufferBytes);
    if (buffer.size() + count > bufferBytes) {
        flush();
        // The flush has emptied the buffer, so writing a large block directly keeps the order.
        if (count >= bufferBytes) {
            writeOut(appended, (const uint8_t*)bytes, count);
            appended += (int64_t)count;
            return;
        }
    }
    buffer.insert(buffer.end(), (const uint8_t*)bytes, (const uint8_t*)bytes + count);
    appended += (int64_t)count;
}

void FileWriter::writeAt(int64_t offset, const void* bytes, size_t count) {
    if (inOrder) {
        if (offset == appended) return append(bytes, count);
        if (!error) error = ESPIPE;
        return;
    }
    if (!flush()) return;
    writeOut(offset, (const uint8_t*)bytes, count);
}

bool FileWriter::flush() {
    if (!buffer.empty() && !error) {
        // appended counts the buffered bytes too: at 5000 with 1200 held, they belong at 3800.
        writeOut(appended - (int64_t)buffer.size(), buffer.data(), buffer.size());
    }
    buffer.clear();
    return !error;
}
