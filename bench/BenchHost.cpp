/*
 * Drives one info, load or save call of the filter and gathers what came back. Load and save pass
 * a path and row callbacks, while info opens the file itself and passes a handle. Each callback
 * finds its state through a 32-bit integer that carries the address of a context on the caller's
 * stack, so that address must fit in 32 bits and the callbacks must not run after the call
 * returns.
 */
#include "BenchHost.h"

#include "Harness.h"
#include "KrnResult.h"
#include "KrnServices.h"
#include "Touch.h"
#include "quorril/Requests.h"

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
    // Summing every sample and listing live blocks costs far more than touching, so timed loads
    // skip both.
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

int32_t KRN_CALL fetchSavedRow(BitmapRecord*, int32_t, uint8_t* rowBuffer, int32_t index, int32_t,
                               int32_t, int32_t value1, int32_t, int32_t) {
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
    quorril::InfoCall call;
    quorril::prepareInfo(&call, 0, handle, page);
    // The record is copied out whatever the result, so its fields count only on FLT_SUCCESS.
    int32_t result = harness::filter().info(&call.request);
    *record = call.record;
    krnClose(handle);
    return result;
}

void benchLoad(const char* path, int32_t page, const FileInfoRecord& described, bool check,
               LoadOutcome* out) {
    *out = LoadOutcome{};
    // At 16 bits and width 2048 a row is 16 / 8 * 2048 = 4096 bytes, of which touchRow reads 64.
    LoadContext context{check, described.bitsPerPixel / 8 * described.width, described.bitsPerPixel,
                        out};
    quorril::LoadCall call;
    quorril::prepareLoad(&call, 0, path, page, consumeRow, (int32_t)(intptr_t)&context, 0);
    call.bitmap.width = described.width;
    call.bitmap.height = described.height;
    call.bitmap.bitsPerPixel = described.bitsPerPixel;
    if (check) quorril::probeArm();
    out->result = harness::filter().load(&call.request);
    if (check) {
        quorril::probeDisarm();
        for (const quorril::ProbeCall& call : quorril::probeCalls()) {
            // The comparison adds 1 for an allocation or reallocation and 0 for any other recorded
            // call.
            out->allocations += call.name == "krnAlloc" || call.name == "krnRealloc";
        }
    }
}

int32_t benchSave(const char* path, const RowSource& source) {
    // One row's buffer serves the whole save: beginRows hands it out and fetchSavedRow refills
    // what it is given.
    SaveContext context{&source, std::vector<uint8_t>((size_t)source.rowBytes)};
    quorril::SaveCall call;
    quorril::prepareSave(
        &call, 0, path, source.bits, 0,
        quorril::SaveCallbacks{beginRows, fetchSavedRow, endRows, (int32_t)(intptr_t)&context, 0});
    call.bitmap.width = source.width;
    call.bitmap.height = source.height;
    call.bitmap.bitsPerPixel = source.bits;
    call.bitmap.rowOrder = FLT_ROW_ORDER_FILE;
    return harness::filter().save(&call.request);
}
