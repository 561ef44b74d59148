// The header work of fltInfo and fltLoad: the reader run in its order on a fresh state.
#include "FltReadFile.h"

#include "../Io/FitHeaderReader.h"
#include "KrnResult.h"
#include "KrnServices.h"

int32_t fltReadFile(FitState* state, int32_t handle, LoadOptions* options, FitExtImage* page) {
    *state = FitState{};
    state->handle = handle;
    state->fileSize = krnSeek(handle, 0, KRN_SEEK_END);
    krnSeek(handle, 0, KRN_SEEK_START);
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
