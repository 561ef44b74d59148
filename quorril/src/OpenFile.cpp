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
// Views take address space, which a 32-bit process has little of: beyond VIEWS_AT_ONCE
// (quorril/Views.h, in all handles), a handle reuses its own least recent view, and a
// handle that has none reads its file directly.
std::atomic<int32_t> liveViews{0};

// What the current view is when there is none: no position is inside it.
FileView noView = {nullptr, 0, 0, 0, 0};

// Writes shorter than a card are gathered (the header's one-byte blanks, rows of narrow
// images) into a buffer of GATHER_SIZE bytes, which is stored by the next write that does not
// follow them, by a read, a seek from the end or close. Cards, rows and a save's last fill
// go to the file at once, so that the system's refusal (a full disk) fails the write that
// it refuses, and bytes gathered before them fail the write that stores them: a save learns
// of it from krnWrite, not only from krnClose, whose result it does not use.
const int32_t GATHER_LIMIT = 80;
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
    if (n != length) f->writeFailed = true;
    return n == length;
}

// Takes one of the process's views; false when all are taken.
bool reserveView() {
    if (liveViews.fetch_add(1, std::memory_order_relaxed) < VIEWS_AT_ONCE) return true;
    liveViews.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

// Unmaps v; keepCount: its place among the process's views passes to the view mapped next.
void unmapView(OpenFile* f, FileView* v, bool keepCount) {
    if (!v->bytes) return;
    platformUnmapView(v->bytes, v->length);
    if (f->current == v) f->current = &noView;
    *v = FileView{nullptr, 0, 0, 0, 0};
    if (!keepCount) liveViews.fetch_sub(1, std::memory_order_relaxed);
}

void dropView(OpenFile* f, FileView* v) { unmapView(f, v, false); }

void dropViews(OpenFile* f) {
    for (FileView& v : f->views) dropView(f, &v);
}

bool holds(const FileView& v, int64_t position, int32_t count) {
    return v.bytes && position >= v.start && position + count <= v.start + v.length;
}

// Makes v the current view. A view that was read through densely while it was current
// (half its bytes or more) is given up when reads leave it.
void makeCurrent(OpenFile* f, FileView* v) {
    FileView* was = f->current;
    if (was == v) return;
    if (was->bytes && was->copied >= (uint32_t)was->length / 2) dropView(f, was);
    f->current = v;
    v->lastUse = ++f->clock;
    v->copied = 0;
}

// A view over the position, mapped now: the file as it is, from the 2 MiB boundary at or
// before the position. Null when the file ends at or before the position, or no view can
// be had (the file is then read directly).
FileView* mapViewAtPosition(OpenFile* f) {
    if (f->viewsRefused) return nullptr;
    int64_t size = openFileSize(f);
    if (f->position >= size) return nullptr;
    int64_t start = f->position / PLATFORM_VIEW_ALIGN * PLATFORM_VIEW_ALIGN;
    // The slot: a view of the same start (now too short), else a free one while the process
    // may map one more, else the least recently used.
    FileView* slot = nullptr;
    FileView* free = nullptr;
    FileView* oldest = nullptr;
    for (FileView& v : f->views) {
        if (v.bytes && v.start == start) slot = &v;
        if (!v.bytes && !free) free = &v;
        if (v.bytes && (!oldest || v.lastUse < oldest->lastUse)) oldest = &v;
    }
    if (!slot && free && reserveView()) slot = free;
    if (!slot) slot = oldest;
    if (!slot) return nullptr;
    unmapView(f, slot, true);
    int32_t length = (int32_t)(size - start < VIEW_SIZE ? size - start : VIEW_SIZE);
    const uint8_t* bytes = platformMapView(f->file, start, length);
    if (!bytes) {
        liveViews.fetch_sub(1, std::memory_order_relaxed);
        f->viewsRefused = true;
        dropViews(f);
        return nullptr;
    }
    *slot = FileView{bytes, start, length, 0, 0};
    return slot;
}

// One platform read or write at the handle's position, which moves by the bytes moved.
int32_t transferDirect(OpenFile* f, void* buffer, int32_t count, bool writing) {
    if (!placeFile(f, f->position)) return -1;
    int32_t n = writing ? platformWrite(f->file, buffer, count)
                        : platformRead(f->file, buffer, count);
    if (writing && n != count) f->writeFailed = true;
    if (n < 0) {
        f->filePosition = -1;
        return -1;
    }
    f->position += n;
    f->filePosition += n;
    return n;
}

}  // namespace

void openFileStart(OpenFile* f, PlatformFile file, PlatformFileId id, bool writable) {
    f->file = file;
    f->id = id;
    f->writable = writable;
    f->viewsRefused = false;
    f->writeFailed = false;
    f->viewsStale.store(false, std::memory_order_relaxed);
    f->position = 0;
    f->filePosition = 0;
    f->current = &noView;
    for (FileView& v : f->views) v = FileView{nullptr, 0, 0, 0, 0};
    f->clock = 0;
    f->gathered = GatheredWrites{nullptr, 0, 0};
}

int32_t openFileRead(OpenFile* f, void* buffer, int32_t count) {
    if (f->gathered.length > 0 && !storeGathered(f)) return -1;
    if (f->viewsStale.exchange(false)) dropViews(f);
    if (count > VIEW_READ_LIMIT) return transferDirect(f, buffer, count, false);
    FileView* v = nullptr;
    for (FileView& candidate : f->views) {
        if (holds(candidate, f->position, count)) v = &candidate;
    }
    // Else a fresh view: it holds the whole read unless the file ends first.
    if (!v) v = mapViewAtPosition(f);
    if (!v) return transferDirect(f, buffer, count, false);
    makeCurrent(f, v);
    int32_t at = (int32_t)(f->position - v->start);
    int32_t n = v->length - at < count ? v->length - at : count;
    bool copied;
    GUARDED_VIEW_COPY(v, at, buffer, n, copied);
    if (!copied) {
        // The file has shrunk below the view: what it holds now is read from the file.
        dropView(f, v);
        return transferDirect(f, buffer, count, false);
    }
    f->position += n;
    v->copied += (uint32_t)n;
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

bool openFileClose(OpenFile* f) {
    bool stored = storeGathered(f);
    dropViews(f);
    free(f->gathered.bytes);
    f->gathered = GatheredWrites{nullptr, 0, 0};
    bool closed = platformClose(f->file);
    return stored && closed && !f->writeFailed;
}

}  // namespace quorril
