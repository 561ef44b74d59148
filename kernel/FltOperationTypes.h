// The three operations that a filter library exports, as the kernel calls them.
#pragma once

#include "KrnRecords.h"

typedef int32_t(KRN_CALL* FltInfoFn)(FilterInfoRequest* request);
typedef int32_t(KRN_CALL* FltLoadFn)(FilterLoadRequest* request);
typedef int32_t(KRN_CALL* FltSaveFn)(FilterSaveRequest* request);
