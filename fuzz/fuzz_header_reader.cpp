// The header reader alone, set up and released as fltInfo and fltLoad do it (fltReadFile):
// signature, primary header, extension scan and page choice, with every recorded page
// checked to be one the 32-bit interface can carry.
#include <string.h>

#include "Fit/FltReadFile.h"
#include "FitFormat.h"
#include "FitHeaderReader.h"
#include "FitSizes.h"
#include "FuzzHost.h"
#include "KrnRecords.h"
#include "KrnResult.h"
#include "KrnServices.h"
#include "ReaderOracle.h"

using fuzzhost::require;

namespace {

void requirePage(const FitExtImage& page, int32_t fileSize) {
    require(page.bitsPerPixel == 0 || page.bitsPerPixel == 8 || page.bitsPerPixel == 16 ||
                page.bitsPerPixel == 32,
            "a page of an unsupported depth");
    require(page.dataOffset % FIT_BLOCK_SIZE == 0 && page.dataOffset >= FIT_BLOCK_SIZE,
            "a page whose data are not on a block boundary after a header");
    require(page.dataOffset <= fileSize + FIT_BLOCK_SIZE, "a page beyond the end of the file");
    require(fitUnitDataSize(page.bitsPerPixel, page.width, page.height, page.dataOffset) >= 0,
            "a page whose sizes do not fit 32 bits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzhost::scratchPath(".hdr");
    fuzzhost::writeFile(path, data, size);
    int32_t handle = krnOpen(path.c_str(), KRN_ACCESS_READ, KRN_PERMIT_READ);
    require(handle != -1, "cannot open the scratch file");

    // The reader as fltInfo and fltLoad run it, on their own entry.
    FitState state;
    LoadOptions first;
    memset(&first, 0, sizeof first);
    first.pageNumber = 1;
    FitExtImage chosen;
    int32_t result = fltReadFile(&state, handle, &first, &chosen);
    require(oracle::isReaderResult(result), "reader result outside its table");
    require(state.extensionCount >= 0 && (state.extensionCount == 0 || state.hasExtensions),
            "extension count without the flag");
    require((state.extensions != nullptr) == (state.extensionCount > 0),
            "extension list and count disagree");
    if (result == 1) {
        int32_t fileSize = state.fileSize;
        requirePage(chosen, fileSize);
        requirePage(FitExtImage{state.width, state.height, state.bitsPerPixel, state.dataOffset},
                    fileSize);
        for (int32_t i = 0; i < state.extensionCount; ++i) {
            requirePage(state.extensions[i], fileSize);
            require(i == 0 || state.extensions[i].dataOffset > state.extensions[i - 1].dataOffset,
                    "extensions out of file order");
        }
        // Every request is clamped into range, the first byte choosing one beyond it too.
        int32_t pages = state.extensionCount + 1;
        int32_t asked[] = {
            size ? (int32_t)(int8_t)data[0] : 0, 0, 1, pages, pages + 1, INT32_MIN, INT32_MAX};
        for (int32_t a : asked) {
            LoadOptions options;
            memset(&options, 0, sizeof options);
            options.pageNumber = a;
            FitExtImage page = fitSelectPage(&state, &options);
            int32_t expected = a > pages ? pages : a < 1 ? 1 : a;
            require(options.pageNumber == expected, "page clamp");
            requirePage(page, fileSize);
        }
    }
    fltReleaseExtensions(&state);
    fuzzhost::requireClean(handle);
    krnClose(handle);
    return 0;
}
