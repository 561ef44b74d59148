// The twelve services that the kernel library gives the filter. On Windows they are
// imported by number, and kernel/quorril.def is where those numbers are written; on ELF they
// are plain symbols bound at load time.
#pragma once

#include <wchar.h>

#include "KrnPlatform.h"
#include "KrnRecords.h"

#if defined(QUORRIL_BUILDING_KERNEL)
#define KRN_SERVICE KRN_EXPORT
#else
#define KRN_SERVICE KRN_IMPORT
#endif

extern "C" {
// A handle, or -1 when the file cannot be opened.
KRN_SERVICE int32_t KRN_CALL krnOpen(const PathChar* name, int32_t access, int32_t permission);
KRN_SERVICE int32_t KRN_CALL krnClose(int32_t handle);
// The new position from the start of the file.
KRN_SERVICE int32_t KRN_CALL krnSeek(int32_t handle, int32_t offset, int32_t origin);
// The number of bytes transferred.
KRN_SERVICE int32_t KRN_CALL krnRead(int32_t handle, void* buffer, int32_t count);
KRN_SERVICE int32_t KRN_CALL krnWrite(int32_t handle, const void* buffer, int32_t count);
// A block of count x elementSize bytes, or null. line and unit name the caller.
KRN_SERVICE void* KRN_CALL krnAlloc(int32_t count, int32_t elementSize, int32_t line,
                                    const wchar_t* unit);
// The block resized with its contents kept, or null with the block unchanged.
KRN_SERVICE void* KRN_CALL krnRealloc(void* block, int32_t newSize, int32_t line,
                                      const wchar_t* unit);
KRN_SERVICE int32_t KRN_CALL krnFree(void* block, int32_t line, const wchar_t* unit);
// 0 when the counted bytes are equal.
KRN_SERVICE int32_t KRN_CALL krnCompare(const void* a, const void* b, int32_t count);
KRN_SERVICE int32_t KRN_CALL krnCopy(void* destination, const void* source, int32_t count);
KRN_SERVICE int32_t KRN_CALL krnFill(void* destination, int32_t value, int32_t count);
KRN_SERVICE int32_t KRN_CALL krnPrepareBitmap(BitmapRecord* bitmap);
}
