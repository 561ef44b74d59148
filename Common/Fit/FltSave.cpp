// fltSave: the bitmap as a one-page FITS file, its rows fetched through the save callbacks.
#include "../Io/FitHeaderWriter.h"
#include "../Io/FitSizes.h"
#include "../Io/FitFormat.h"
#include "FitSwap.h"
#include "FltOperations.h"
#include "KrnResult.h"
#include "KrnServices.h"

namespace {

// What SaveBegin hands out and SaveEnd takes back.
struct Conversion {
    int32_t flags;
    int32_t conversion;
    uint8_t* rowBuffer;
    int32_t extra;
};

// Writes every row in the order the bitmap's rowOrder asks, then the zero fill that ends the
// data on a block boundary. rowBytes is non-negative and fits 32 bits.
int32_t writeRows(const FilterSaveRequest* request, Conversion* c, int32_t handle,
                  int32_t rowBytes) {
    BitmapRecord* bitmap = request->bitmap;
    int32_t height = bitmap->height;
    bool fileOrder = bitmap->rowOrder == FLT_ROW_ORDER_FILE;
    for (int32_t k = 0; k < height; ++k) {
        int32_t index = fileOrder ? k : height - 1 - k;
        int32_t r = request->saveGetRow(bitmap, c->conversion, c->rowBuffer, index, 1, c->flags,
                                        request->callbackValue1, request->callbackValue2,
                                        c->extra);
        if (r != FLT_SUCCESS) return r;
        if (request->bitsPerPixel == 16) fitSwap16(c->rowBuffer, rowBytes);
        if (krnWrite(handle, c->rowBuffer, rowBytes) != rowBytes) return FLT_ERR_FILE_WRITE;
    }
    int64_t dataBytes = (int64_t)rowBytes * (height > 0 ? height : 0);
    int32_t fill = (int32_t)((FIT_BLOCK_SIZE - dataBytes % FIT_BLOCK_SIZE) % FIT_BLOCK_SIZE);
    if (fill == 0) return FLT_SUCCESS;
    uint8_t zeros[FIT_BLOCK_SIZE];
    krnFill(zeros, 0, fill);
    return krnWrite(handle, zeros, fill) == fill ? FLT_SUCCESS : FLT_ERR_FILE_WRITE;
}

}  // namespace

int32_t KRN_CALL fltSave(FilterSaveRequest* request) {
    BitmapRecord* bitmap = request->bitmap;
    Conversion c = {request->flags, 0, nullptr, 0};
    if (request->bitsPerPixel > 8) {
        c.flags |= request->bitsPerPixel == 16 ? FLT_SAVE_FLAG_16 : FLT_SAVE_FLAG_WIDE;
    }
    int32_t result = request->saveBegin(bitmap, &c.conversion, request->bitsPerPixel, &c.flags,
                                        &c.rowBuffer, 1, request->callbackValue1,
                                        request->callbackValue2, &c.extra);
    request->flags = c.flags;
    int64_t rowBytes = (int64_t)(request->bitsPerPixel / 8) * bitmap->width;
    int32_t handle = -1;
    FitHeaderSpec header;
    if (result < 1) goto end_conversion;
    if (!fitIsSupportedDepth(request->bitsPerPixel)) {
        result = FLT_ERR_BITS_PER_PIXEL;
        goto end_conversion;
    }
    // Only a bitmap that the reader would take as a page is written: its data after the
    // one-block header must have sizes that fit the kernel's 32-bit interface.
    if (fitUnitDataSize(request->bitsPerPixel, bitmap->width, bitmap->height, FIT_BLOCK_SIZE) < 0) {
        result = FLT_ERR_DIMENSIONS;
        goto end_conversion;
    }
    handle = krnOpen(request->fileName, KRN_ACCESS_READ_WRITE | KRN_ACCESS_CREATE | KRN_ACCESS_TRUNCATE,
                     KRN_PERMIT_WRITE);
    if (handle == -1) {
        result = FLT_ERR_FILE_CREATE;
        goto end_conversion;
    }
    krnSeek(handle, 0, KRN_SEEK_START);
    header = FitHeaderSpec{handle, bitmap->width, bitmap->height, request->bitsPerPixel};
    result = fitWriteHeader(&header);
    if (result == FLT_SUCCESS) result = writeRows(request, &c, handle, (int32_t)rowBytes);
end_conversion:
    request->saveEnd(bitmap, &c.conversion, &c.flags, &c.rowBuffer, &c.extra);
    if (handle != -1) krnClose(handle);
    return result;
}
