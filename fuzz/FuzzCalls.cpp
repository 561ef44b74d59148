/*
 * Each call runs one filter operation on sentinel-filled records, checks the kernel's ledgers and
 * returns copies of the records, which outlive the request built here.
 */
#include "FuzzCalls.h"

#include "Fit/FltExports.h"
#include "FuzzHost.h"
#include "KrnResult.h"
#include "KrnServices.h"
#include "quorril/Requests.h"

namespace fuzzhost {

InfoCall callInfo(const std::string& path, int32_t page) {
    int32_t handle = krnOpen(path.c_str(), KRN_ACCESS_READ, KRN_PERMIT_READ);
    require(handle != -1, "cannot open the file");
    quorril::InfoCall records;
    quorril::prepareInfo(&records, SENTINEL, handle, page);
    InfoCall call;
    call.result = fltInfo(&records.request);
    call.info = records.record;
    call.options = records.options;
    // Must come before krnClose: the check expects this handle to be the one still open.
    requireClean(handle);
    krnClose(handle);
    return call;
}

LoadCall callLoad(const std::string& path, int32_t page, int32_t height, RowCallback callback,
                  void* userData) {
    quorril::LoadCall records;
    // userData fits in int32_t because KrnPlatform.h asserts 4-byte pointers.
    quorril::prepareLoad(&records, SENTINEL, path.c_str(), page, callback,
                         (int32_t)(intptr_t)userData, 0x5EED);
    records.bitmap.bitsPerPixel = 8;
    records.bitmap.height = height;
    LoadCall call;
    call.result = fltLoad(&records.request);
    call.bitmap = records.bitmap;
    call.options = records.options;
    requireClean(-1);
    return call;
}

}  // namespace fuzzhost
