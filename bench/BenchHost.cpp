#include "BenchHost.h"

#include "Harness.h"
#include "KrnResult.h"
#include "KrnServices.h"
#include "Touch.h"

namespace {

struct LoadContext {
    bool check;
    int32_t rowBytes;
    int32_t bits;
    LoadOutcome* out;
};

int32_t KRN_CALL consumeRow(int32_t userData, BitmapRecord*, uint8_t* row, int32_t, int32_t index,
                            int32_t, int32_t) {
    LoadContext* c = (LoadContext*)(intptr_t)userData;
    c->out->rows += 1;
    c->out->touched += touchRow(row, c->rowBytes);
    if (c->check) {
        c->out->sum += sampleSum(row, c->rowBytes, c->bits);
        if (index == 0) c->out->liveAtFirstRow = quorril::probeLiveBlocks();
    }
    return FLT_SUCCESS;
}

struct SaveContext {
    const RowSource* source;
    std::vector<uint8_t> buffer;
};

int32_t KRN_CALL beginRows(BitmapRecord*, int32_t* conversion, int32_t, int32_t*,
                           uint8_t** rowBuffer, int32_t, int32_t value1, int32_t, int32_t* extra) {
    SaveContext* c = (SaveContext*)(intptr_t)value1;
    *conversion = 1;
    *rowBuffer = c->buffer.data();
    *extra = 0;
    return FLT_SUCCESS;
}

int32_t KRN_CALL fetchSavedRow(BitmapRecord*, int32_t, uint8_t* rowBuffer, int32_t index,
                               int32_t, int32_t, int32_t value1, int32_t, int32_t) {
    fetchRow(*((SaveContext*)(intptr_t)value1)->source, index, rowBuffer);
    return FLT_SUCCESS;
}

int32_t KRN_CALL endRows(BitmapRecord*, int32_t*, int32_t*, uint8_t**, int32_t*) {
    return FLT_SUCCESS;
}

}  // namespace

int32_t benchInfo(const char* path, int32_t page, FileInfoRecord* record) {
    int32_t handle = krnOpen(path, KRN_ACCESS_READ, KRN_PERMIT_READ);
    if (handle == -1) return FLT_ERR_FILE_OPEN;
    LoadOptions options = {};
    options.pageNumber = page;
    *record = FileInfoRecord{};
    FilterInfoRequest request = {};
    request.fileHandle = handle;
    request.fileInfo = record;
    request.loadOptions = &options;
    int32_t result = harness::filter().info(&request);
    krnClose(handle);
    return result;
}

void benchLoad(const char* path, int32_t page, const FileInfoRecord& described, bool check,
               LoadOutcome* out) {
    *out = LoadOutcome{};
    LoadContext context{check, described.bitsPerPixel / 8 * described.width,
                        described.bitsPerPixel, out};
    BitmapRecord bitmap = {};
    bitmap.width = described.width;
    bitmap.height = described.height;
    bitmap.bitsPerPixel = described.bitsPerPixel;
    LoadOptions options = {};
    options.pageNumber = page;
    FilterLoadRequest request = {};
    request.fileName = path;
    request.bitmap = &bitmap;
    request.rowCallback = consumeRow;
    request.userData = (int32_t)(intptr_t)&context;
    request.loadOptions = &options;
    if (check) quorril::probeArm();
    out->result = harness::filter().load(&request);
    if (check) {
        quorril::probeDisarm();
        for (const quorril::ProbeCall& call : quorril::probeCalls()) {
            out->allocations += call.name == "krnAlloc" || call.name == "krnRealloc";
        }
    }
}

int32_t benchSave(const char* path, const RowSource& source) {
    SaveContext context{&source, std::vector<uint8_t>((size_t)source.rowBytes)};
    BitmapRecord bitmap = {};
    bitmap.width = source.width;
    bitmap.height = source.height;
    bitmap.bitsPerPixel = source.bits;
    bitmap.rowOrder = FLT_ROW_ORDER_FILE;
    FilterSaveRequest request = {};
    request.fileName = path;
    request.bitmap = &bitmap;
    request.bitsPerPixel = source.bits;
    request.callbackValue1 = (int32_t)(intptr_t)&context;
    request.saveBegin = beginRows;
    request.saveGetRow = fetchSavedRow;
    request.saveEnd = endRows;
    return harness::filter().save(&request);
}
