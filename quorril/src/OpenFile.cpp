#include "OpenFile.h"

#include <stdlib.h>
#include <string.h>

#include "KrnResult.h"

namespace quorril {
namespace {

// Reads of rows and cards are copied from a view; a view of 16 MiB holds any read up to
// 14 MiB from wherever it starts. Views start on 2 MiB boundaries of the file, so that
// large pages of the page cache can be mapped whole.
const int64_t VIEW_SIZE = 16 << 20;
// Views take address space, which a 32-bit process has little of: beyond this many at
// once, further files are read directly.
const int32_t VIEWS_AT_ONCE = 16;
int32_t liveViews = 0;

// Writes shorter than this are gathered (header cards, the header's one-byte fill, short
// rows) into a buffer of GATHER_SIZE bytes.
const int32_t GATHER_LIMIT = 4096;
const int32_t GATHER_SIZE = 64 * 1024;

// Moves the platform file to the handle's position when it is not there already.
bool placeFile(OpenFile* f, int64_t at) {
    if (f->filePosition == at) return true;
    f->filePosition = platformSeek(f->file, at, KRN_SEEK_START) == at ? at : -1;
    return f->filePosition == at;
}

bool storeGathered(OpenFile* f) {
    GatheredWrites& g = f->gathered;
    if (g.length == 0) return true;
    int32_t length = g.length;
    g.length = 0;
    int32_t n = placeFile(f, g.start) ? platformWrite(f->file, g.bytes, length) : -1;
    f->filePosition = n >= 0 ? g.start + n : -1;
    return n == length;
}

bool viewHolds(const OpenFile* f, int32_t count) {
    return f->view.bytes && f->position >= f->view.start &&
           f->position + count <= f->view.start + f->view.length;
}

// Maps a view that starts at or before the position, when the file reaches that far.
void mapViewAtPosition(OpenFile* f) {
    openFileDropView(f);
    if (f->viewsRefused || liveViews >= VIEWS_AT_ONCE) return;
    int64_t size = openFileSize(f);
    if (f->position >= size) return;
    int64_t start = f->position / PLATFORM_VIEW_ALIGN * PLATFORM_VIEW_ALIGN;
    int32_t length = (int32_t)(size - start < VIEW_SIZE ? size - start : VIEW_SIZE);
    const uint8_t* bytes = platformMapView(f->file, start, length);
    if (!bytes) {
        f->viewsRefused = true;
        return;
    }
    f->view = FileView{bytes, start, length};
    ++liveViews;
}

// One platform read or write at the handle's position, which moves by the bytes moved.
int32_t transferDirect(OpenFile* f, void* buffer, int32_t count, bool writing) {
    if (!placeFile(f, f->position)) return -1;
    int32_t n = writing ? platformWrite(f->file, buffer, count)
                        : platformRead(f->file, buffer, count);
    if (n < 0) {
        f->filePosition = -1;
        return -1;
    }
    f->position += n;
    f->filePosition += n;
    return n;
}

}  // namespace

OpenFile openFileOver(PlatformFile file, bool writable) {
    return OpenFile{file, writable, false, 0, 0, FileView{nullptr, 0, 0},
                    GatheredWrites{nullptr, 0, 0}};
}

int32_t openFileRead(OpenFile* f, void* buffer, int32_t count) {
    if (openFileReadInView(f, buffer, count)) return count;
    if (f->gathered.length > 0 && !storeGathered(f)) return -1;
    if (count > VIEW_READ_LIMIT) return transferDirect(f, buffer, count, false);
    if (!viewHolds(f, count)) mapViewAtPosition(f);
    // A fresh view holds the whole read unless the file ends first.
    int64_t into = f->position - f->view.start;
    if (!f->view.bytes || into < 0 || into >= f->view.length) {
        return transferDirect(f, buffer, count, false);
    }
    int32_t n = f->view.length - into < count ? (int32_t)(f->view.length - into) : count;
    memcpy(buffer, f->view.bytes + into, (size_t)n);
    f->position += n;
    return n;
}

int32_t openFileWrite(OpenFile* f, const void* buffer, int32_t count) {
    if (!f->writable) return -1;
    GatheredWrites& g = f->gathered;
    if (count < GATHER_LIMIT) {
        bool follows = g.start + g.length == f->position && g.length + count <= GATHER_SIZE;
        if (g.length > 0 && !follows && !storeGathered(f)) return -1;
        if (!g.bytes) g.bytes = (uint8_t*)malloc(GATHER_SIZE);
        if (g.bytes) {
            if (g.length == 0) g.start = f->position;
            memcpy(g.bytes + g.length, buffer, (size_t)count);
            g.length += count;
            f->position += count;
            return count;
        }
    }
    if (!storeGathered(f)) return -1;
    return transferDirect(f, (void*)buffer, count, true);
}

int64_t openFileSize(OpenFile* f) {
    if (!storeGathered(f)) return -1;
    f->filePosition = platformSeek(f->file, 0, KRN_SEEK_END);
    return f->filePosition;
}

void openFileDropView(OpenFile* f) {
    if (!f->view.bytes) return;
    platformUnmapView(f->view.bytes, f->view.length);
    f->view = FileView{nullptr, 0, 0};
    --liveViews;
}

bool openFileClose(OpenFile* f) {
    bool stored = storeGathered(f);
    openFileDropView(f);
    free(f->gathered.bytes);
    f->gathered = GatheredWrites{nullptr, 0, 0};
    platformClose(f->file);
    return stored;
}

}  // namespace quorril
