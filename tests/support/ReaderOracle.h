// What the filter promises of every call, whatever the file: the checks that the tests and
// the fuzz targets share, written once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "KrnRecords.h"
#include "KrnResult.h"

namespace oracle {

// The byte with which a kernel's records are filled before a call, so that the bytes the
// filter wrote can be told from those it left alone; SENTINEL_WORD is a 32-bit field of them.
const uint8_t SENTINEL = 0xA5;
const int32_t SENTINEL_WORD = (int32_t)0xA5A5A5A5u;

// True when every byte of the area still holds SENTINEL.
inline bool keptSentinel(const void* area, size_t size) {
    const uint8_t* bytes = (const uint8_t*)area;
    for (size_t k = 0; k < size; ++k) {
        if (bytes[k] != SENTINEL) return false;
    }
    return true;
}
template <typename Record>
bool keptSentinel(const Record& record) {
    return keptSentinel(&record, sizeof record);
}

// The pages that a successful fltInfo reported: its pageCount when it wrote one, else 1 (it
// leaves the field alone for a file of one page).
inline int32_t pagesReported(const FileInfoRecord& record) {
    return record.pageCount == SENTINEL_WORD ? 1 : record.pageCount;
}

// The results the header reader can give: of its signature check, of the headers after it,
// and so of fltInfo.
inline bool isSignatureResult(int32_t r) {
    return r == FLT_SUCCESS || r == FLT_ERR_FILE_READ || r == FLT_ERR_FILE_FORMAT;
}
inline bool isHeaderResult(int32_t r) {
    return r == FLT_SUCCESS || r == FLT_ERR_FILE_READ || r == FLT_ERR_DIMENSIONS ||
           r == FLT_ERR_BITS_PER_PIXEL || r == FLT_ERR_NOT_SUPPORTED;
}
inline bool isReaderResult(int32_t r) { return isSignatureResult(r) || isHeaderResult(r); }

}  // namespace oracle
