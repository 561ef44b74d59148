// A library that exports fltInfo and fltLoad but no fltSave: not a filter, for the loader's
// tests.
#include "FltOperationTypes.h"

extern "C" {

KRN_EXPORT int32_t KRN_CALL fltInfo(FilterInfoRequest*) { return 0; }
KRN_EXPORT int32_t KRN_CALL fltLoad(FilterLoadRequest*) { return 0; }

}  // extern "C"
