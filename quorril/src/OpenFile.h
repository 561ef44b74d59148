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
