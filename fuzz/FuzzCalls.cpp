#include "FuzzCalls.h"

#include <string.h>

#include "Fit/FltExports.h"
#include "FuzzHost.h"
#include "KrnResult.h"
#include "KrnServices.h"

namespace fuzzhost {

InfoCall callInfo(const std::string& path, int32_t page) {
    InfoCall call;
    memset(&call.info, SENTINEL, sizeof call.info);
    memset(&call.options, SENTINEL, sizeof call.options);
    call.options.pageNumber = page;
    int32_t handle = krnOpen(path.c_str(), KRN_ACCESS_READ, KRN_PERMIT_READ);
    require(handle != -1, "cannot open the file");
    FilterInfoRequest request;
    memset(&request, SENTINEL, sizeof request);
    request.fileHandle = handle;
    request.fileInfo = &call.info;
    request.loadOptions = &call.options;
    call.result = fltInfo(&request);
    requireClean(handle);
    krnClose(handle);
    return call;
}

LoadCall callLoad(const std::string& path, int32_t page, int32_t height, RowCallback callback,
                  void* userData) {
    LoadCall call;
    memset(&call.bitmap, SENTINEL, sizeof call.bitmap);
    call.bitmap.bitsPerPixel = 8;
    call.bitmap.height = height;
    memset(&call.options, SENTINEL, sizeof call.options);
    call.options.pageNumber = page;
    FilterLoadRequest request;
    memset(&request, SENTINEL, sizeof request);
    request.fileName = path.c_str();
    request.bitmap = &call.bitmap;
    request.rowCallback = callback;
    request.callbackValue = 0x5EED;
    request.userData = (int32_t)(intptr_t)userData;
    request.loadOptions = &call.options;
    call.result = fltLoad(&request);
    requireClean(-1);
    return call;
}

}  // namespace fuzzhost
