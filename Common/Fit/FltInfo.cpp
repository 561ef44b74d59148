// fltInfo: what the requested page of a file is, written into the kernel's record.
#include "FltExports.h"
#include "FltReadFile.h"
#include "KrnResult.h"

namespace {

void reportPage(FileInfoRecord* info, const FitState& state, const FitExtImage& page,
                const LoadOptions& options) {
    int32_t pageCount = state.extensionCount + 1;
    if (state.hasExtensions == 1 && pageCount > 1) info->pageCount = pageCount;
    info->pageNumber = options.pageNumber;
    info->width = page.width;
    info->height = page.height;
    info->bitsPerPixel = page.bitsPerPixel;
    info->formatCode = FLT_FORMAT_FITS;
    info->sampleOrder = fltSampleOrder(page.bitsPerPixel);
    info->rowOrder = FLT_ROW_ORDER_FILE;
    info->infoValue1 = options.infoValue1;
    info->infoValue2 = options.infoValue2;
    // Rows counted in whole 32-bit words; the reader has checked that this fits.
    uint32_t rowSize = ((uint32_t)page.bitsPerPixel * (uint32_t)page.width + 31u) / 32u * 4u;
    info->imageSize = rowSize * (uint32_t)page.height;
}

}  // namespace

int32_t KRN_CALL fltInfo(FilterInfoRequest* request) {
    FitState state;
    FitExtImage page;
    int32_t result = fltReadFile(&state, request->fileHandle, request->loadOptions, &page);
    if (result == FLT_SUCCESS) reportPage(request->fileInfo, state, page, *request->loadOptions);
    fltReleaseExtensions(&state);
    return result;
}
