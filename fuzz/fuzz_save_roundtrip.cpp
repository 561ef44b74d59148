// fltSave of a bitmap whose width, height, depth and row order come from the input, its
// rows cut from the rest of the input; a saved file must read back as the same image.
#include <string.h>

#include <string>
#include <vector>

#include "Fit/FltExports.h"
#include "FitFormat.h"
#include "FuzzCalls.h"
#include "FuzzHost.h"
#include "KrnResult.h"
#include "KrnServices.h"
#include "quorril/Requests.h"

using fuzzhost::require;

namespace {

struct SaveKernel {
    const uint8_t* pixels;  // the input after the parameters, cycled to fill rows
    size_t pixelCount;
    int32_t rowBytes;
    std::vector<uint8_t> buffer;
    std::string given;  // the rows as the kernel gave them, by bitmap row index, when all fit
    int32_t rowsAsked;
    int32_t saveEnds;
    bool begun;
};
// The callbacks' values (value1, value2) stay sentinels, so the callbacks find their
// kernel here.
SaveKernel* kernel;

void fillRow(const SaveKernel& k, int32_t index, uint8_t* row) {
    for (int32_t b = 0; b < k.rowBytes; ++b) {
        row[b] = k.pixelCount ? k.pixels[((size_t)index * 131 + b) % k.pixelCount] : 0;
    }
}

int32_t KRN_CALL begin(BitmapRecord*, int32_t* conversion, int32_t bits, int32_t*,
                       uint8_t** rowBuffer, int32_t, int32_t, int32_t, int32_t* extra) {
    kernel->begun = true;
    // A kernel cannot convert rows it has no buffer for.
    if (kernel->rowBytes < 0 || kernel->rowBytes > fuzzhost::SAVE_LIMIT) return 0;
    kernel->buffer.assign((size_t)kernel->rowBytes + 1, 0);
    *conversion = bits;
    *rowBuffer = kernel->buffer.data();
    *extra = 7;
    return 1;
}

int32_t KRN_CALL getRow(BitmapRecord* bitmap, int32_t, uint8_t* rowBuffer, int32_t index, int32_t,
                        int32_t, int32_t, int32_t, int32_t) {
    require(index >= 0 && index < bitmap->height, "a row outside the bitmap was asked for");
    // The kernel gives up after a bounded number of rows, or at a row that would end beyond
    // a bounded number of bytes.
    if (kernel->rowsAsked >= fuzzhost::ROW_LIMIT ||
        ((int64_t)kernel->rowsAsked + 1) * kernel->rowBytes > fuzzhost::SAVE_LIMIT) {
        return 0;
    }
    kernel->rowsAsked++;
    fillRow(*kernel, index, rowBuffer);
    if (!kernel->given.empty()) {
        memcpy(&kernel->given[(size_t)index * kernel->rowBytes], rowBuffer, kernel->rowBytes);
    }
    return 1;
}

int32_t KRN_CALL end(BitmapRecord*, int32_t*, int32_t*, uint8_t**, int32_t*) {
    kernel->saveEnds++;
    return 1;
}

struct ReadBack {
    int32_t bytesPerRow;
    int32_t rows;
    std::string bytes;  // the rows in the order delivered
};

int32_t KRN_CALL collect(int32_t userData, BitmapRecord*, uint8_t* row, int32_t, int32_t, int32_t,
                         int32_t) {
    ReadBack* r = (ReadBack*)(intptr_t)userData;
    r->rows++;
    r->bytes.append((const char*)row, (size_t)r->bytesPerRow);
    return 1;
}

int32_t readInt(const uint8_t*& data, size_t& size) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v = v << 8 | (size ? *data : 0);
        if (size) ++data, --size;
    }
    return (int32_t)v;
}

// Mostly small sizes, which save fast; sometimes up to a thousand; sometimes any 32-bit value.
int32_t chooseSize(int32_t raw) {
    if (raw & 0x40000000) return raw;
    return raw & 0x20000000 ? (raw & 0x3FF) - 4 : (raw & 0x3F) - 2;
}

int32_t chooseDepth(int32_t raw) {
    static const int32_t usual[] = {8, 16, 32, 8, 16, 32, 24, 0, -32, 64};
    return raw & 0x40000000 ? raw : usual[(uint32_t)raw % 10];
}

// The saved file read back through fltInfo and fltLoad: one page, the same rows.
void checkReadBack(const std::string& path, int32_t width, int32_t height, int32_t bits,
                   int32_t rowOrder, const SaveKernel& k) {
    int64_t dataBytes = (int64_t)k.rowBytes * height;
    int64_t expectedSize =
        FIT_BLOCK_SIZE + (dataBytes + FIT_BLOCK_SIZE - 1) / FIT_BLOCK_SIZE * FIT_BLOCK_SIZE;
    int32_t handle = krnOpen(path.c_str(), KRN_ACCESS_READ, KRN_PERMIT_READ);
    require(handle != -1, "the saved file cannot be opened");
    require(krnSeek(handle, 0, KRN_SEEK_END) == expectedSize, "saved file size");
    krnClose(handle);
    // Asked for page 2, the file of one page reports page 1.
    fuzzhost::InfoCall info = fuzzhost::callInfo(path, 2);
    require(info.result == 1, "the saved file is not described");
    require(info.info.width == width && info.info.height == height &&
                info.info.bitsPerPixel == bits && info.info.pageNumber == 1 &&
                info.info.pageCount == oracle::SENTINEL_WORD,
            "the saved file is described otherwise");

    ReadBack back{k.rowBytes, 0, {}};
    back.bytes.reserve(k.given.size());
    fuzzhost::LoadCall load = fuzzhost::callLoad(path, 1, height, collect, &back);
    require(load.result == 1, "the saved file does not load");
    require(back.rows == height, "rows read back");
    size_t rowBytes = (size_t)k.rowBytes;
    for (int32_t i = 0; i < height; ++i) {
        int32_t index = rowOrder == FLT_ROW_ORDER_FILE ? i : height - 1 - i;
        // 16-bit rows go out swapped and come back swapped again: the same bytes.
        require(back.bytes.compare((size_t)i * rowBytes, rowBytes, k.given,
                                   (size_t)index * rowBytes, rowBytes) == 0,
                "a row read back differs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzhost::scratchPath(".save");
    int32_t width = chooseSize(readInt(data, size));
    int32_t height = chooseSize(readInt(data, size));
    int32_t bits = chooseDepth(readInt(data, size));
    int32_t rowOrder = readInt(data, size) & 1 ? FLT_ROW_ORDER_FILE : 1;

    SaveKernel k{data, size, 0, {}, {}, 0, 0, false};
    int64_t rowBytes = (int64_t)(bits / 8) * width;
    k.rowBytes = rowBytes < INT32_MIN || rowBytes > INT32_MAX ? -1 : (int32_t)rowBytes;
    bool small = width >= 0 && height >= 0 && height <= fuzzhost::ROW_LIMIT && k.rowBytes >= 0 &&
                 (int64_t)k.rowBytes * height <= fuzzhost::SAVE_LIMIT;
    if (small) k.given.assign((size_t)k.rowBytes * height, '\0');
    kernel = &k;

    quorril::SaveCall call;
    quorril::prepareSave(
        &call, fuzzhost::SENTINEL, path.c_str(), bits, 0,
        quorril::SaveCallbacks{begin, getRow, end, oracle::SENTINEL_WORD, oracle::SENTINEL_WORD});
    call.bitmap.width = width;
    call.bitmap.height = height;
    call.bitmap.rowOrder = rowOrder;
    int32_t result = fltSave(&call.request);
    kernel = nullptr;
    fuzzhost::requireClean(-1);
    require(k.begun && k.saveEnds == 1, "SaveEnd not called exactly once");
    bool depthOk = bits == 8 || bits == 16 || bits == 32;
    if (!depthOk) require(result == -27 || result == 0, "an unsupported depth was saved");
    if (result == 1) {
        require(small && depthOk, "a bitmap beyond the limits was saved");
        checkReadBack(path, width, height, bits, rowOrder, k);
    } else {
        require(result == 0 || result == -27 || result == -11, "save result outside its table");
    }
    return 0;
}
