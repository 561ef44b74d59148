// The header work of fltInfo and fltLoad: the reader run in its order on a fresh state.
#include "FltReadFile.h"

#include "../Io/FitHeaderReader.h"
#include "KrnResult.h"
#include "KrnServices.h"

int32_t fltReadFile(FitState* state, int32_t handle, LoadOptions* options, FitExtImage* page) {
    *state = FitState{};
    state->handle = handle;
    // The size is taken as the kernel gives it: one that cannot give the size of a file of
    // 2 GiB or more (-1) still shows its primary image, and the scan, bounded by the size,
    // then looks for nothing. The way back to the start must land there.
    state->fileSize = krnSeek(handle, 0, KRN_SEEK_END);
    if (krnSeek(handle, 0, KRN_SEEK_START) != 0) return FLT_ERR_FILE_READ;
    int32_t result = fitCheckSignature(state);
    if (result == FLT_SUCCESS) result = fitReadHeader(state);
    if (result == FLT_SUCCESS) *page = fitSelectPage(state, options);
    return result;
}

void fltReleaseExtensions(FitState* state) {
    if (state->hasExtensions == 1 && state->extensions) {
        krnFree(state->extensions, __LINE__, FIT_UNIT_FIT);
        state->extensions = nullptr;
    }
}
