// The filter's three exported operations.
//
// fltInfo: describes the requested page of a file the kernel has opened; writes the
//   file-information record and the clamped page number only on success; never closes the
//   handle. fltLoad: opens the named file and hands the page's rows to the row callback;
//   closes what it opened. fltSave: writes the bitmap as a one-page FITS file through the
//   kernel's save callbacks, with exactly one SaveEnd on every path.
// Each returns FLT_SUCCESS, a negative code, or a failing callback's own result.
#pragma once

#include "KrnRecords.h"

extern "C" {
KRN_EXPORT int32_t KRN_CALL fltInfo(FilterInfoRequest* request);
KRN_EXPORT int32_t KRN_CALL fltLoad(FilterLoadRequest* request);
KRN_EXPORT int32_t KRN_CALL fltSave(FilterSaveRequest* request);
}
