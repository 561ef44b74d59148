// The records that cross the boundary between the kernel and the filter. Each named field
// sits at a fixed byte offset, checked below; the bytes between named fields are the
// kernel's and the filter never touches them.
#pragma once

#include <stddef.h>

#include "KrnCallbacks.h"
#include "KrnPlatform.h"

#define KRN_FIELD_AT(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "." #field " must be at " #offset)

// The kernel's options for reading a file.
struct LoadOptions {
    uint8_t opaque0[4];
    int32_t infoValue1;  // copied into the file-information record by fltInfo
    int32_t infoValue2;
    uint8_t opaque12[8];
    int32_t pageNumber;  // requested page from 1; clamped in place
};
KRN_FIELD_AT(LoadOptions, infoValue1, 4);
KRN_FIELD_AT(LoadOptions, infoValue2, 8);
KRN_FIELD_AT(LoadOptions, pageNumber, 20);
static_assert(sizeof(LoadOptions) == 24, "LoadOptions size");

// The kernel's description of the bitmap that a load fills or a save writes.
struct BitmapRecord {
    uint8_t opaque0[12];
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint8_t opaque24[24];
    int32_t rowOrder;
    int32_t sampleOrder;
};
KRN_FIELD_AT(BitmapRecord, width, 12);
KRN_FIELD_AT(BitmapRecord, height, 16);
KRN_FIELD_AT(BitmapRecord, bitsPerPixel, 20);
KRN_FIELD_AT(BitmapRecord, rowOrder, 48);
KRN_FIELD_AT(BitmapRecord, sampleOrder, 52);
static_assert(sizeof(BitmapRecord) == 56, "BitmapRecord size");

// The file-information record that fltInfo fills on success.
struct FileInfoRecord {
    uint8_t opaque0[4];
    int32_t formatCode;
    uint8_t opaque8[1024];
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint8_t opaque1044[4];
    uint32_t imageSize;
    uint8_t opaque1052[40];
    int32_t rowOrder;
    int32_t sampleOrder;
    int32_t pageNumber;
    int32_t pageCount;
    int32_t infoValue1;
    int32_t infoValue2;
};
KRN_FIELD_AT(FileInfoRecord, formatCode, 4);
KRN_FIELD_AT(FileInfoRecord, width, 1032);
KRN_FIELD_AT(FileInfoRecord, height, 1036);
KRN_FIELD_AT(FileInfoRecord, bitsPerPixel, 1040);
KRN_FIELD_AT(FileInfoRecord, imageSize, 1048);
KRN_FIELD_AT(FileInfoRecord, rowOrder, 1092);
KRN_FIELD_AT(FileInfoRecord, sampleOrder, 1096);
KRN_FIELD_AT(FileInfoRecord, pageNumber, 1100);
KRN_FIELD_AT(FileInfoRecord, pageCount, 1104);
KRN_FIELD_AT(FileInfoRecord, infoValue1, 1108);
KRN_FIELD_AT(FileInfoRecord, infoValue2, 1112);
static_assert(sizeof(FileInfoRecord) == 1116, "FileInfoRecord size");

// The argument of fltInfo.
struct FilterInfoRequest {
    uint8_t opaque0[8];
    int32_t fileHandle;  // opened for reading by the kernel; never closed by the filter
    FileInfoRecord* fileInfo;
    uint8_t opaque16[20];
    LoadOptions* loadOptions;
};
KRN_FIELD_AT(FilterInfoRequest, fileHandle, 8);
KRN_FIELD_AT(FilterInfoRequest, fileInfo, 12);
KRN_FIELD_AT(FilterInfoRequest, loadOptions, 36);
static_assert(sizeof(FilterInfoRequest) == 40, "FilterInfoRequest size");

// The argument of fltLoad.
struct FilterLoadRequest {
    const PathChar* fileName;
    BitmapRecord* bitmap;
    uint8_t opaque8[4];
    RowCallback rowCallback;
    int32_t callbackValue;
    uint8_t opaque20[36];
    int32_t userData;
    uint8_t opaque60[2092];
    LoadOptions* loadOptions;
};
KRN_FIELD_AT(FilterLoadRequest, fileName, 0);
KRN_FIELD_AT(FilterLoadRequest, bitmap, 4);
KRN_FIELD_AT(FilterLoadRequest, rowCallback, 12);
KRN_FIELD_AT(FilterLoadRequest, callbackValue, 16);
KRN_FIELD_AT(FilterLoadRequest, userData, 56);
KRN_FIELD_AT(FilterLoadRequest, loadOptions, 2152);
static_assert(sizeof(FilterLoadRequest) == 2156, "FilterLoadRequest size");

// The argument of fltSave.
struct FilterSaveRequest {
    const PathChar* fileName;
    BitmapRecord* bitmap;
    int32_t bitsPerPixel;
    uint8_t opaque12[4];
    int32_t flags;  // conversion flags, in and out
    int32_t callbackValue1;
    int32_t callbackValue2;
    uint8_t opaque28[848];
    SaveBegin saveBegin;
    SaveEnd saveEnd;
    SaveGetRow saveGetRow;
};
KRN_FIELD_AT(FilterSaveRequest, fileName, 0);
KRN_FIELD_AT(FilterSaveRequest, bitmap, 4);
KRN_FIELD_AT(FilterSaveRequest, bitsPerPixel, 8);
KRN_FIELD_AT(FilterSaveRequest, flags, 16);
KRN_FIELD_AT(FilterSaveRequest, callbackValue1, 20);
KRN_FIELD_AT(FilterSaveRequest, callbackValue2, 24);
KRN_FIELD_AT(FilterSaveRequest, saveBegin, 876);
KRN_FIELD_AT(FilterSaveRequest, saveEnd, 880);
KRN_FIELD_AT(FilterSaveRequest, saveGetRow, 884);
static_assert(sizeof(FilterSaveRequest) == 888, "FilterSaveRequest size");
