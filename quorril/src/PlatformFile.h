// The platform's files, as the file services use them. One implementation per platform.
#pragma once

#include <stdint.h>

#include "KrnPlatform.h"

namespace quorril {

typedef intptr_t PlatformFile;

// Opens name with the kernel's access and permission bits; false when it cannot be opened.
bool platformOpen(const PathChar* name, int32_t access, int32_t permission, PlatformFile* file);
void platformClose(PlatformFile file);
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
// gives none (the file services then read the file instead).
const uint8_t* platformMapView(PlatformFile file, int64_t offset, int32_t length);
void platformUnmapView(const uint8_t* view, int32_t length);

}  // namespace quorril
