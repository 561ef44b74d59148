// One file that the kernel holds open, and how its bytes move. The handle's position lives
// here, so a seek costs no system call; reads of up to 1 MiB (cards and rows) are copied out
// of a view of the file (a mapped window), larger ones go straight to the platform; small
// writes are gathered and stored in one platform write.
//
// A view reads what the file holds now, writes through any handle included. The kernel drops
// every view before it opens a file for truncation; a file that another program shortens
// while a view covers its old end faults when read there, as any mapped file does.
#pragma once

#include <stdint.h>
#include <string.h>

#include "PlatformFile.h"

namespace quorril {

struct FileView {
    const uint8_t* bytes;  // null: no view
    int64_t start;         // a multiple of PLATFORM_VIEW_ALIGN
    int32_t length;        // bytes mapped, none beyond the end the file had when mapped
};

struct GatheredWrites {
    uint8_t* bytes;  // allocated at the first small write
    int64_t start;   // where the gathered bytes belong in the file
    int32_t length;
};

struct OpenFile {
    PlatformFile file;
    bool writable;
    bool viewsRefused;     // the platform gave no view once: read this file directly
    int64_t position;      // the handle's position
    int64_t filePosition;  // the platform file's own position, -1 when unknown
    FileView view;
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

// The usual read, inline in the service: count bytes (0 < count) wholly inside the view, with
// nothing gathered. False, having read nothing, when the read needs openFileRead.
inline bool openFileReadInView(OpenFile* f, void* buffer, int32_t count) {
    // Unsigned, a position before the view is beyond its length too.
    uint64_t inView = (uint64_t)(f->position - f->view.start);
    if (inView >= (uint64_t)f->view.length) return false;
    int32_t at = (int32_t)inView;
    if (count > f->view.length - at || count > VIEW_READ_LIMIT || f->gathered.length != 0) {
        return false;
    }
    copyBytes((uint8_t*)buffer, f->view.bytes + at, count);
    f->position += count;
    return true;
}

OpenFile openFileOver(PlatformFile file, bool writable);
// Bytes read at the position (fewer only at the end of the file), or -1. count > 0.
int32_t openFileRead(OpenFile* f, void* buffer, int32_t count);
// Bytes accepted at the position, or -1. count > 0. A gathered write that the platform
// later refuses fails the call that stores it (a read, a write, a seek from the end, close).
int32_t openFileWrite(OpenFile* f, const void* buffer, int32_t count);
// The size of the file, gathered writes included, or -1.
int64_t openFileSize(OpenFile* f);
// Releases the view, so that the file can be shortened; the next read maps a new one.
void openFileDropView(OpenFile* f);
// Stores what was gathered and closes; false when the gathered writes could not be stored.
bool openFileClose(OpenFile* f);

}  // namespace quorril
