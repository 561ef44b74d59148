/*
 * Keeps rows of one fixed size in a scratch file, row y at byte y * rowBytes, and gives them back
 * through a window of about a MiB held in memory. Writes go through a FileWriter that is flushed
 * before each read, so reads and writes may alternate. A failed write throws HostError, while a
 * failed read returns false, which SpilledRows::readRow turns into the sentence in problem.
 * SpilledRows also applies the turn as rows are read.
 */
#include "pictures/RowSpill.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

#include "HostError.h"
#include "PlatformCalls.h"
#include "Retry.h"
#include "pictures/PictureRows.h"
#include "pictures/Turn.h"

namespace {

// Rows are read back about a MiB at a time.
const size_t WINDOW_BYTES = 1 << 20;

std::string scratchFolder() {
    // An empty TMPDIR counts as unset.
    const char* dir = getenv("TMPDIR");
    return dir && *dir ? std::string(dir) : std::string("/tmp");
}

[[noreturn]] void cannotSpill(const std::string& failing, const std::string& folder, int error) {
    throw HostError(EXIT_REFUSED, failing + ": the scratch file in " + folder +
                                      " cannot hold its rows: " + strerror(error) +
                                      " (TMPDIR names the folder to use)");
}

int openScratch(const std::string& folder, const std::string& failing) {
    int fd = openSpillFile(folder);
    if (fd < 0) cannotSpill(failing, folder, errno);
    return fd;
}

}  // namespace

// folder must be set before fd, and fd before writer, so the members' order of declaration matters
// here.
RowSpill::RowSpill(size_t rowBytes, int32_t rows, const std::string& failing)
    : rowBytes(rowBytes), rows(rows), failing(failing), folder(scratchFolder()),
      fd(openScratch(folder, failing)), writer(fd) {}

RowSpill::~RowSpill() { closeFile(fd); }

void RowSpill::fail(int error) const { cannotSpill(failing, folder, error); }

void RowSpill::throwIfFailed() const {
    if (writer.failed()) fail(writer.error);
}

void RowSpill::append(const uint8_t* row) {
    writer.append(row, rowBytes);
    throwIfFailed();
}

void RowSpill::put(int32_t y, const uint8_t* row) {
    // The rows read back stay true: a row written again is written there too.
    if (y >= windowStart && y < windowStart + windowRows) {
        memcpy(window.data() + (size_t)(y - windowStart) * rowBytes, row, rowBytes);
    }
    writer.writeAt((int64_t)y * (int64_t)rowBytes, row, rowBytes);
    throwIfFailed();
}

void RowSpill::finishWriting() {
    writer.flush();
    throwIfFailed();
}

bool RowSpill::get(int32_t y, uint8_t* into) {
    if (y < 0 || y >= rows || !writer.flush()) return false;
    if (y < windowStart || y >= windowStart + windowRows) {
        // The window runs the way the rows are asked: down from y, when the last one
        // asked was y + 1, else up from y.
        int32_t count = rowBytes ? (int32_t)(WINDOW_BYTES / rowBytes) : rows;
        // A row longer than the window still gets a window of one row.
        if (count < 1) count = 1;
        if (count > rows) count = rows;
        // With 1000-byte rows count is 1048: asking 4999 after 5000 loads rows 3952 to 4999, so
        // the next rows upwards are already held.
        int32_t start = lastAsked == y + 1 ? y - count + 1 : y;
        if (start < 0) start = 0;
        // Near the end the window moves back to stay full; count is at most rows, so start cannot
        // fall below 0.
        if (start + count > rows) start = rows - count;
        size_t bytes = rowBytes * (size_t)count;
        window.resize(bytes);
        if (!readBytes((int64_t)start * (int64_t)rowBytes, window.data(), bytes)) {
            // The failed read may have overwritten part of the window, so it is marked empty and
            // the next get reads again.
            windowRows = 0;
            return false;
        }
        windowStart = start;
        windowRows = count;
    }
    lastAsked = y;
    memcpy(into, window.data() + (size_t)(y - windowStart) * rowBytes, rowBytes);
    return true;
}

bool RowSpill::readBytes(int64_t offset, uint8_t* into, size_t count) {
    if (!writer.flush()) return false;
    size_t done = 0;
    while (done < count) {
        int64_t n = retryInterrupted(
            [&] { return readFileAt(fd, into + done, count - done, offset + (int64_t)done); });
        // Reaching the end of the file early is a failure too; a short read just goes round again.
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

void RowSpill::writeBytes(int64_t offset, const uint8_t* bytes, size_t count) {
    writer.writeAt(offset, bytes, count);
    throwIfFailed();
}

SpilledRows::SpilledRows(const InputFile& input) : input(input) {}

SpilledRows::~SpilledRows() = default;

void SpilledRows::finishTurned(const Turn& how) {
    spill->finishWriting();
    if (how.transposed) {
        spill = transposedSpill(*spill, shape, input.name + " cannot be saved");
        // Swapped only now, because the transposition needs the shape of the rows as they were
        // stored.
        std::swap(shape.width, shape.height);
    }
    turn = how;
}

bool SpilledRows::readRow(int32_t y, uint8_t* into) {
    // The height is the one after any transposition: of 100 rows, row 0 reversed is stored row 99.
    if (!spill->get(turn.rowsReversed ? shape.height - 1 - y : y, into)) {
        problem = input.name + " cannot be saved: its rows cannot be read back from the scratch file";
        return false;
    }
    if (turn.columnsReversed) reverseSamples(shape, into);
    return true;
}
