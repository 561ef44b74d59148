// The records of one call of a filter's operation, laid out as a kernel lays them out: the
// request and the records it points at, side by side. Every byte is first filled with a byte
// of the caller's choice (0, or a sentinel that shows which bytes the filter wrote), then the
// fields that a kernel sets are given their values; the caller sets the bitmap's own fields.
// Each call record points into itself: make it where it is used, and do not copy it.
#pragma once

#include <string.h>

#include "KrnRecords.h"

namespace quorril {

struct InfoCall {
    FilterInfoRequest request;
    FileInfoRecord record;
    LoadOptions options;
};

inline void prepareInfo(InfoCall* call, uint8_t fill, int32_t handle, int32_t page) {
    memset(call, fill, sizeof *call);
    call->options.pageNumber = page;
    call->request.fileHandle = handle;
    call->request.fileInfo = &call->record;
    call->request.loadOptions = &call->options;
}

struct LoadCall {
    FilterLoadRequest request;
    BitmapRecord bitmap;
    LoadOptions options;
};

inline void prepareLoad(LoadCall* call, uint8_t fill, const PathChar* name, int32_t page,
                        RowCallback callback, int32_t userData, int32_t callbackValue) {
    memset(call, fill, sizeof *call);
    call->options.pageNumber = page;
    call->request.fileName = name;
    call->request.bitmap = &call->bitmap;
    call->request.rowCallback = callback;
    call->request.callbackValue = callbackValue;
    call->request.userData = userData;
    call->request.loadOptions = &call->options;
}

// The conversion callbacks of a save, and the two values passed to SaveBegin and SaveGetRow.
struct SaveCallbacks {
    SaveBegin begin;
    SaveGetRow getRow;
    SaveEnd end;
    int32_t value1;
    int32_t value2;
};

struct SaveCall {
    FilterSaveRequest request;
    BitmapRecord bitmap;
};

inline void prepareSave(SaveCall* call, uint8_t fill, const PathChar* name, int32_t bitsPerPixel,
                        int32_t flags, const SaveCallbacks& callbacks) {
    memset(call, fill, sizeof *call);
    call->request.fileName = name;
    call->request.bitmap = &call->bitmap;
    call->request.bitsPerPixel = bitsPerPixel;
    call->request.flags = flags;
    call->request.callbackValue1 = callbacks.value1;
    call->request.callbackValue2 = callbacks.value2;
    call->request.saveBegin = callbacks.begin;
    call->request.saveEnd = callbacks.end;
    call->request.saveGetRow = callbacks.getRow;
}

}  // namespace quorril
