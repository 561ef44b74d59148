// One file that the kernel holds open, and how its bytes move. The handle's position lives
// here, so a seek costs no system call; reads of up to 1 MiB (cards and rows) are copied out
// of views of the file (FileView.h), larger ones go straight to the platform; small writes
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

namespace quorril {

struct GatheredWrites {
    uint8_t* bytes;  // allocated at the first small write
    int64_t start;   // where the gathered bytes belong in the file
    int32_t length;
};

const int32_t VIEWS_PER_FILE = 4;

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
    FileView views[VIEWS_PER_FILE];
    uint32_t clock;              // counts changes of the current view, for least recent use
    GatheredWrites gathered;
};

// Reads of up to this many bytes are copied from a view; larger ones go to the platform.
const int32_t VIEW_READ_LIMIT = 1 << 20;

// Copies count bytes; 32 to 128 of them (header cards) without a call, by 16-byte moves from
// the start and from the end, overlapping in the middle. Each move is its own instruction,
// not a loop: the processor's prefetcher follows each instruction's stride, so the same
// instruction at the same offset of every card sees a walk's 2880-byte step (a loop of moves
// made the table walk 2.5 x slower).
inline void copyBytes(uint8_t* to, const uint8_t* from, int32_t count) {
    if (count < 32 || count > 128) {
        memcpy(to, from, (size_t)count);
        return;
    }
    memcpy(to, from, 16);
    memcpy(to + 16, from + 16, 16);
    if (count > 64) {
        memcpy(to + 32, from + 32, 16);
        memcpy(to + 48, from + 48, 16);
        memcpy(to + count - 64, from + count - 64, 16);
        memcpy(to + count - 48, from + count - 48, 16);
    }
    memcpy(to + count - 32, from + count - 32, 16);
    memcpy(to + count - 16, from + count - 16, 16);
}

// Copies count bytes at offset at of the view, with the view named for the fault handler;
// false when the view faulted meanwhile (the bytes copied are then worthless).
inline bool copyFromView(FileView* v, int32_t at, void* buffer, int32_t count) {
    viewBeingRead = v;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    copyBytes((uint8_t*)buffer, v->bytes + at, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return !v->faulted;
}

// The usual read, inline in the service: count bytes (0 < count) wholly inside the current
// view, with nothing gathered. False, having read nothing, when the read needs openFileRead.
inline bool openFileReadInView(OpenFile* f, void* buffer, int32_t count) {
    FileView* v = f->current;
    // Unsigned, a position before the view is beyond its length too.
    uint64_t inView = (uint64_t)(f->position - v->start);
    if (inView >= (uint32_t)v->length || (uint32_t)count > (uint32_t)v->length - (uint32_t)inView ||
        f->gathered.length != 0 || f->viewsStale.load(std::memory_order_relaxed)) {
        return false;
    }
    int32_t at = (int32_t)inView;
    if (!copyFromView(v, at, buffer, count)) return false;
    f->position += count;
    v->copied += (uint32_t)count;
    return true;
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
