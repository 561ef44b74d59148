// One file that the kernel holds open, and how its bytes move. The handle's position lives
// here, so a seek costs no system call; reads of up to 1 MiB (cards and rows) are copied out
// of views of the file (FileView.h), larger ones go straight to the platform unless they lie
// inside the current view (krnRead's short path); small writes
// are gathered and stored in one platform write.
//
// A handle keeps a few views, the least recently used given up first, so that calls that
// walk a large file again and again (one fltInfo per page) find it mapped. A view that was
// read through densely (a load's rows) is given up as soon as reads move on from it: a
// sequential reader never comes back, and its pages would only swell the process's memory.
//
// One thread at a time uses a handle. Other threads touch it in one way only: a truncating
// open of the same file marks its views stale, and the handle drops them at its next read.
#pragma once

#include <stdint.h>
#include <string.h>

#include <atomic>

#include "FileView.h"
#include "PlatformFile.h"
#include "quorril/Views.h"

namespace quorril {

struct GatheredWrites {
    uint8_t* bytes;  // allocated at the first small write
    int64_t start;   // where the gathered bytes belong in the file
    int32_t length;
};

struct OpenFile {
    PlatformFile file;
    PlatformFileId id;
    bool writable;
    bool viewsRefused;           // the platform gave no view once: read this file directly
    bool writeFailed;            // bytes of this handle could not be stored: krnClose says so
    std::atomic<bool> viewsStale;  // another handle truncated the file
    int64_t position;            // the handle's position
    int64_t filePosition;        // the platform file's own position, -1 when unknown
    FileView* current;           // the view of the last read; an empty one when none
    FileView views[VIEWS_PER_HANDLE];
    uint32_t clock;              // counts changes of the current view, for least recent use
    GatheredWrites gathered;
};

// Reads of up to this many bytes are copied from a view; larger ones go to the platform.
const int32_t VIEW_READ_LIMIT = 1 << 20;

// The usual read: count bytes (0 < count) wholly inside the current view, with nothing
// gathered and the views not stale. Null when the read needs openFileRead; else the view,
// with at set to the read's offset in it. The caller copies (GUARDED_VIEW_COPY) and then
// moves the position.
inline FileView* openFileViewFor(OpenFile* f, int32_t count, int32_t* at) {
    FileView* v = f->current;
    // Unsigned, a position before the view is beyond its length too.
    uint64_t inView = (uint64_t)(f->position - v->start);
    if (inView >= (uint32_t)v->length || (uint32_t)count > (uint32_t)v->length - (uint32_t)inView ||
        f->gathered.length != 0 || f->viewsStale.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    *at = (int32_t)inView;
    return v;
}

inline void openFileCopied(OpenFile* f, FileView* v, int32_t count) {
    f->position += count;
    v->copied += (uint32_t)count;
}

// Makes f a handle over file, at position 0, with no view and nothing gathered.
void openFileStart(OpenFile* f, PlatformFile file, PlatformFileId id, bool writable);
// Bytes read at the position (fewer only at the end of the file), or -1. count > 0.
int32_t openFileRead(OpenFile* f, void* buffer, int32_t count);
// Bytes accepted at the position, or -1. count > 0. Gathered bytes that the platform later
// refuses fail the call that stores them (a read, a write, a seek from the end) and krnClose.
int32_t openFileWrite(OpenFile* f, const void* buffer, int32_t count);
// The size of the file, gathered writes included, or -1.
int64_t openFileSize(OpenFile* f);
// Stores what was gathered and closes; false when any byte written through the handle could
// not be stored, or the platform's close reports a failure.
bool openFileClose(OpenFile* f);

}  // namespace quorril
