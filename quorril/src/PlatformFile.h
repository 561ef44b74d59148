// The platform's files, as the file services use them. One implementation per platform.
#pragma once

#include <stdint.h>

#include "KrnPlatform.h"

namespace quorril {

typedef intptr_t PlatformFile;

// What names a file on its device, so that a truncating open finds the other handles of the
// same file (whatever name they used). Zero where the platform maps no views.
struct PlatformFileId {
    uint64_t device;
    uint64_t file;
};

// Opens name with the kernel's access and permission bits; false when it cannot be opened
// or is no regular file: a FIFO, socket, device or folder is refused, and its open does not
// wait for a writer or a device.
bool platformOpen(const PathChar* name, int32_t access, int32_t permission, PlatformFile* file,
                  PlatformFileId* id);
// False when the system reports that the file's bytes could not be stored.
bool platformClose(PlatformFile file);
// Bytes transferred (fewer only at the end of the file or on an error), or -1.
int32_t platformRead(PlatformFile file, void* buffer, int32_t count);
int32_t platformWrite(PlatformFile file, const void* buffer, int32_t count);
// The new position, or -1 when the move fails.
int64_t platformSeek(PlatformFile file, int64_t offset, int32_t origin);

// Views start at multiples of this (2 MiB: a large page, and a multiple of every platform's
// mapping granularity).
const int64_t PLATFORM_VIEW_ALIGN = 2 << 20;
// A read-only mapping of length bytes of the file from offset, a multiple of
// PLATFORM_VIEW_ALIGN, none of them beyond the end of the file; null when the platform
// gives none (the file services then read the file instead). Reads out of it are safe
// against the file shrinking meanwhile (FileView.h).
const uint8_t* platformMapView(PlatformFile file, int64_t offset, int32_t length);
void platformUnmapView(const uint8_t* view, int32_t length);

}  // namespace quorril
