// fltSave: the bitmap as a one-page FITS file, its rows fetched through the save callbacks.
#include "../Io/FitFormat.h"
#include "../Io/FitHeaderWriter.h"
#include "../Io/FitSizes.h"
#include "FitSwap.h"
#include "FltExports.h"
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

// The request's flags with the depth's bit added, before the depth is checked: 16 bits adds
// 0x4000, any other depth above 8 (24, say) 0x1000.
int32_t flagsForDepth(int32_t flags, int32_t bitsPerPixel) {
    if (bitsPerPixel <= 8) return flags;
    return flags | (bitsPerPixel == 16 ? FLT_SAVE_FLAG_16 : FLT_SAVE_FLAG_WIDE);
}

// 1 for a bitmap the filter can write so that it reads back as a page: a supported depth,
// and sizes that the reader's rule accepts with the data after the one-block header.
int32_t checkBitmap(const FilterSaveRequest* request) {
    if (!fitIsSupportedDepth(request->bitsPerPixel)) return FLT_ERR_BITS_PER_PIXEL;
    const BitmapRecord* bitmap = request->bitmap;
    if (fitUnitDataSize(request->bitsPerPixel, bitmap->width, bitmap->height, FIT_BLOCK_SIZE) < 0) {
        return FLT_ERR_DIMENSIONS;
    }
    return FLT_SUCCESS;
}

// Writes every row in the order the bitmap's rowOrder asks, then the zero fill that ends the
// data on a block boundary. The bitmap has passed checkBitmap, so every size fits 32 bits.
int32_t writeRows(const FilterSaveRequest* request, const Conversion& c, int32_t handle) {
    BitmapRecord* bitmap = request->bitmap;
    int32_t height = bitmap->height;
    int32_t rowBytes = request->bitsPerPixel / 8 * bitmap->width;
    bool fileOrder = bitmap->rowOrder == FLT_ROW_ORDER_FILE;
    for (int32_t k = 0; k < height; ++k) {
        int32_t index = fileOrder ? k : height - 1 - k;
        int32_t r = request->saveGetRow(bitmap, c.conversion, c.rowBuffer, index, 1, c.flags,
                                        request->callbackValue1, request->callbackValue2, c.extra);
        if (r != FLT_SUCCESS) return r;
        if (request->bitsPerPixel == 16) fitSwap16(c.rowBuffer, rowBytes);
        if (krnWrite(handle, c.rowBuffer, rowBytes) != rowBytes) return FLT_ERR_FILE_WRITE;
    }
    int32_t fill = (FIT_BLOCK_SIZE - rowBytes * height % FIT_BLOCK_SIZE) % FIT_BLOCK_SIZE;
    if (fill == 0) return FLT_SUCCESS;
    uint8_t zeros[FIT_BLOCK_SIZE];
    krnFill(zeros, 0, fill);
    return krnWrite(handle, zeros, fill) == fill ? FLT_SUCCESS : FLT_ERR_FILE_WRITE;
}

// The file's content: the header block from the start of the file, then the rows.
int32_t writeFile(const FilterSaveRequest* request, const Conversion& c, int32_t handle) {
    krnSeek(handle, 0, KRN_SEEK_START);
    const BitmapRecord* bitmap = request->bitmap;
    FitHeaderSpec header = {handle, bitmap->width, bitmap->height, request->bitsPerPixel};
    int32_t result = fitWriteHeader(&header);
    return result == FLT_SUCCESS ? writeRows(request, c, handle) : result;
}

}  // namespace

int32_t KRN_CALL fltSave(FilterSaveRequest* request) {
    BitmapRecord* bitmap = request->bitmap;
    Conversion c = {flagsForDepth(request->flags, request->bitsPerPixel), 0, nullptr, 0};
    int32_t result =
        request->saveBegin(bitmap, &c.conversion, request->bitsPerPixel, &c.flags, &c.rowBuffer, 1,
                           request->callbackValue1, request->callbackValue2, &c.extra);
    request->flags = c.flags;  // as SaveBegin left them, whatever it returned
    if (result >= 1) result = checkBitmap(request);
    int32_t handle = -1;
    if (result == FLT_SUCCESS) {
        handle = krnOpen(request->fileName,
                         KRN_ACCESS_READ_WRITE | KRN_ACCESS_CREATE | KRN_ACCESS_TRUNCATE,
                         KRN_PERMIT_WRITE);
        result = handle == -1 ? FLT_ERR_FILE_CREATE : writeFile(request, c, handle);
    }
    request->saveEnd(bitmap, &c.conversion, &c.flags, &c.rowBuffer, &c.extra);
    if (handle != -1) krnClose(handle);
    return result;
}
