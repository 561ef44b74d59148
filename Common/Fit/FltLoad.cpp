// fltLoad: the rows of the requested page, one krnRead each, handed to the row callback.
#include "../Io/FitFormat.h"
#include "FitSwap.h"
#include "FltExports.h"
#include "FltReadFile.h"
#include "KrnResult.h"
#include "KrnServices.h"

namespace {

// Tells the kernel how the rows will come; an 8-bit bitmap is prepared for them.
void describeRows(BitmapRecord* bitmap, int32_t pageBits) {
    bitmap->rowOrder = FLT_ROW_ORDER_FILE;
    bitmap->sampleOrder = fltSampleOrder(pageBits);
    if (pageBits == 8) krnPrepareBitmap(bitmap);
}

// Reads and delivers every row of the page into the one row buffer.
int32_t deliverRows(const FilterLoadRequest* request, int32_t handle, const FitExtImage& page,
                    uint8_t* row, int32_t rowSize) {
    BitmapRecord* bitmap = request->bitmap;
    int32_t result = FLT_SUCCESS;
    // The loop counts the page's rows, while the last-row flag goes to the row that the
    // bitmap's own height makes the last: a taller or shorter bitmap gets it elsewhere or
    // not at all, as the kernel expects.
    for (int32_t i = 0; i < page.height; ++i) {
        if (krnRead(handle, row, rowSize) != rowSize) return FLT_ERR_FILE_READ;
        if (page.bitsPerPixel == 16) fitSwap16(row, rowSize);
        // i + 1 cannot overflow: i is below a 32-bit height.
        int32_t flags = FLT_ROW_ALWAYS | (i == 0 ? FLT_ROW_FIRST : 0) |
                        (i + 1 == bitmap->height ? FLT_ROW_LAST : 0);
        result = request->rowCallback(request->userData, bitmap, row, flags, i, 1,
                                      request->callbackValue);
        if (result != FLT_SUCCESS) break;
    }
    return result;
}

// The page's rows: to its data, the bitmap described, one row buffer for every row.
int32_t loadRows(const FilterLoadRequest* request, int32_t handle, const FitExtImage& page) {
    if (krnSeek(handle, page.dataOffset, KRN_SEEK_START) != page.dataOffset) {
        return FLT_ERR_FILE_READ;
    }
    describeRows(request->bitmap, page.bitsPerPixel);
    // The reader has refused every unit whose row size does not fit 32 bits.
    int32_t rowSize = page.bitsPerPixel / 8 * page.width;
    uint8_t* row = (uint8_t*)krnAlloc(rowSize, 1, __LINE__, FIT_UNIT_FIT);
    if (!row) return FLT_ERR_NO_MEMORY;
    int32_t result = deliverRows(request, handle, page, row, rowSize);
    krnFree(row, __LINE__, FIT_UNIT_FIT);
    return result;
}

}  // namespace

int32_t KRN_CALL fltLoad(FilterLoadRequest* request) {
    if (!fitIsSupportedDepth(request->bitmap->bitsPerPixel)) return FLT_ERR_BITS_PER_PIXEL;
    if (!request->fileName) return FLT_ERR_NO_FILE_NAME;
    int32_t handle = krnOpen(request->fileName, KRN_ACCESS_READ, KRN_PERMIT_READ);
    if (handle == -1) return FLT_ERR_FILE_OPEN;
    FitState state;
    FitExtImage page;
    int32_t result = fltReadFile(&state, handle, request->loadOptions, &page);
    if (result == FLT_SUCCESS) result = loadRows(request, handle, page);
    fltReleaseExtensions(&state);
    krnClose(handle);
    return result;
}
