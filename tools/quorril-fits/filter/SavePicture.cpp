#include "filter/SavePicture.h"

#include <new>
#include <vector>

#include "FilterLimits.h"
#include "KrnResult.h"
#include "Progress.h"
#include "filter/FilterLocation.h"
#include "quorril/Requests.h"

namespace {

// Any code but 4 says that row 0 is not the first row to store: the filter then asks for
// the last row first. Row 0 of the bitmap is always the top of the picture.
const int32_t ROW_ORDER_PICTURE = 1;

// The kernel's row conversion of one save, as SaveBegin starts it and SaveEnd ends it. Its
// address travels as the first callback value and, from SaveBegin on, as the conversion.
struct RowConversion {
    PictureRows* rows;
    int32_t bits;
    std::vector<uint8_t> picked;     // the picture's row, as the rows give it
    std::vector<uint8_t> rowBuffer;  // the kernel's buffer, lent to the filter
    Progress* progress;
};

int32_t KRN_CALL beginConversion(BitmapRecord* bitmap, int32_t* conversion, int32_t bitsPerPixel,
                                 int32_t* flags, uint8_t** rowBuffer, int32_t one,
                                 int32_t value1, int32_t value2, int32_t* extra) {
    (void)bitmap;
    (void)flags;
    (void)one;
    (void)value2;
    RowConversion* c = (RowConversion*)(intptr_t)value1;
    *conversion = value1;
    *extra = 0;
    *rowBuffer = nullptr;
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 32) {
        return FLT_ERR_BITS_PER_PIXEL;
    }
    c->bits = bitsPerPixel;
    try {
        c->picked.assign(c->rows->shape.rowBytes(), 0);
        c->rowBuffer.assign((size_t)c->rows->shape.width * (size_t)(bitsPerPixel / 8), 0);
    } catch (const std::bad_alloc&) {
        return FLT_ERR_NO_MEMORY;
    }
    *rowBuffer = c->rowBuffer.data();
    return FLT_SUCCESS;
}

// One picture row at the depth asked: 8 bits as they are, 16 bits as value - 32768 with
// the low byte first, 32 bits big-endian (the filter writes them as it gets them).
void convertRow(const PictureShape& shape, const uint8_t* from, uint8_t* to, int32_t bits) {
    for (int32_t x = 0; x < shape.width; ++x) {
        int64_t v = sampleValue(shape, from, x);
        if (bits == 8) {
            to[x] = (uint8_t)v;
        } else if (bits == 16) {
            uint16_t stored = (uint16_t)(v - 32768);
            to[2 * x] = (uint8_t)stored;
            to[2 * x + 1] = (uint8_t)(stored >> 8);
        } else {
            uint32_t stored = (uint32_t)v;
            to[4 * x] = (uint8_t)(stored >> 24);
            to[4 * x + 1] = (uint8_t)(stored >> 16);
            to[4 * x + 2] = (uint8_t)(stored >> 8);
            to[4 * x + 3] = (uint8_t)stored;
        }
    }
}

int32_t KRN_CALL getRow(BitmapRecord* bitmap, int32_t conversion, uint8_t* rowBuffer,
                        int32_t rowIndex, int32_t one, int32_t flags, int32_t value1,
                        int32_t value2, int32_t extra) {
    (void)bitmap;
    (void)flags;
    (void)value1;
    (void)value2;
    (void)extra;
    RowConversion* c = (RowConversion*)(intptr_t)conversion;
    const PictureShape& shape = c->rows->shape;
    if (one != 1 || rowIndex < 0 || rowIndex >= shape.height || rowBuffer != c->rowBuffer.data()) {
        return 0;
    }
    if (!c->rows->readRow(rowIndex, c->picked.data())) return 0;
    convertRow(shape, c->picked.data(), rowBuffer, c->bits);
    c->progress->stepDone();
    return FLT_SUCCESS;
}

int32_t KRN_CALL endConversion(BitmapRecord* bitmap, int32_t* conversion, int32_t* flags,
                               uint8_t** rowBuffer, int32_t* extra) {
    (void)bitmap;
    (void)flags;
    (void)extra;
    // After a SaveBegin that never ran, there is no conversion to end.
    if (*conversion == 0) return FLT_SUCCESS;
    RowConversion* c = (RowConversion*)(intptr_t)*conversion;
    std::vector<uint8_t>().swap(c->rowBuffer);
    std::vector<uint8_t>().swap(c->picked);
    *rowBuffer = nullptr;
    return FLT_SUCCESS;
}

}  // namespace

bool samplesFitDepth(const SampleRange& range, int32_t bits) {
    int64_t high = bits == 8 ? 255 : bits == 16 ? 65535 : INT32_MAX;
    int64_t low = bits == 32 ? INT32_MIN : 0;
    return range.low >= low && range.high <= high;
}

bool filterCanSave(const PictureShape& shape, int32_t bits) {
    // The file's data begin after its one-block header.
    return filterCarries(bits, shape.width, shape.height, FITS_BLOCK);
}

int64_t savedFileSize(const PictureShape& shape, int32_t bits) {
    int64_t data = (int64_t)shape.width * (bits / 8) * (int64_t)shape.height;
    return FITS_BLOCK + (data + FITS_BLOCK - 1) / FITS_BLOCK * FITS_BLOCK;
}

int32_t savePicture(const KernelName& kernelName, PictureRows& rows, int32_t bits, bool topDown) {
    Progress progress("saving", rows.shape.height);
    RowConversion conversion{&rows, bits, {}, {}, &progress};

    quorril::SaveCall call;
    quorril::SaveCallbacks callbacks = {beginConversion, getRow, endConversion,
                                        (int32_t)(intptr_t)&conversion, 0};
    quorril::prepareSave(&call, 0, kernelName.c_str(), bits, 0, callbacks);
    call.bitmap.width = rows.shape.width;
    call.bitmap.height = rows.shape.height;
    call.bitmap.bitsPerPixel = rows.shape.bits;
    call.bitmap.rowOrder = topDown ? FLT_ROW_ORDER_FILE : ROW_ORDER_PICTURE;
    return fitsFilter().save(&call.request);
}
