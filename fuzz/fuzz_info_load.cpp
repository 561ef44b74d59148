// fltInfo on the input, then fltLoad of every page it reports, each checked against the
// kernel's ledgers and the records' contract.
#include <string.h>

#include "Fit/FltOperations.h"
#include "FuzzHost.h"
#include "KrnResult.h"
#include "KrnServices.h"

using fuzzhost::require;

namespace {

const uint8_t SENTINEL = 0xA5;

struct LoadWatch {
    int32_t rowBytes;   // of the page, from fltInfo
    int32_t nextIndex;  // rows come in file order from 0
    uint32_t sum;       // every byte of every row is read, so a short buffer is seen
};

int32_t KRN_CALL watchRow(int32_t userData, BitmapRecord*, uint8_t* row, int32_t flags,
                          int32_t rowIndex, int32_t rowCount, int32_t callbackValue) {
    LoadWatch* w = (LoadWatch*)(intptr_t)userData;
    require(rowIndex == w->nextIndex++, "rows out of order");
    require(rowCount == 1 && callbackValue == 0x5EED, "row arguments changed");
    require((flags & 3) == 3 && ((flags & 4) != 0) == (rowIndex == 0), "row flags");
    for (int32_t k = 0; k < w->rowBytes; ++k) w->sum += row[k];
    return rowIndex + 1 < fuzzhost::ROW_LIMIT ? 1 : 0;
}

bool isInfoResult(int32_t r) {
    return r == 1 || r == -7 || r == -9 || r == -11 || r == -27 || r == -144;
}

// Loads page; the page's description comes from a successful fltInfo of the same file.
void loadPage(const std::string& path, int32_t page, const FileInfoRecord& info) {
    BitmapRecord bitmap;
    memset(&bitmap, SENTINEL, sizeof bitmap);
    bitmap.bitsPerPixel = 8;
    bitmap.width = info.width;
    bitmap.height = info.height;
    LoadOptions options;
    memset(&options, SENTINEL, sizeof options);
    options.pageNumber = page;
    LoadWatch watch{info.bitsPerPixel / 8 * info.width, 0, 0};
    FilterLoadRequest request;
    memset(&request, SENTINEL, sizeof request);
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = watchRow;
    request.callbackValue = 0x5EED;
    request.userData = (int32_t)(intptr_t)&watch;
    request.loadOptions = &options;
    int32_t result = fltLoad(&request);
    fuzzhost::requireClean(-1);
    require(options.pageNumber == page, "a valid page number was changed");
    bool stopped = info.height > fuzzhost::ROW_LIMIT;  // the callback ends such a load
    int32_t expectedRows = stopped ? fuzzhost::ROW_LIMIT : info.height;
    if (result == 1 || result == 0) {
        require(result == (stopped ? 0 : 1), "load result other than the callback's");
        require(watch.nextIndex == expectedRows, "rows delivered differ from the height");
    } else {
        // Only a short read of the data or a refused row buffer may end a described page.
        require(result == -7 || result == -1, "unexpected load failure");
        require(watch.nextIndex < expectedRows || expectedRows == 0, "a failure after the last row");
    }
    require(bitmap.rowOrder == FLT_ROW_ORDER_FILE, "rowOrder not set");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzhost::scratchPath(".fits");
    fuzzhost::writeFile(path, data, size);
    int32_t handle = krnOpen(path.c_str(), KRN_ACCESS_READ, KRN_PERMIT_READ);
    require(handle != -1, "cannot open the scratch file");

    FileInfoRecord info, untouched;
    memset(&info, SENTINEL, sizeof info);
    LoadOptions options;
    memset(&options, SENTINEL, sizeof options);
    options.pageNumber = 1;
    FilterInfoRequest request;
    memset(&request, SENTINEL, sizeof request);
    request.fileHandle = handle;
    request.fileInfo = &info;
    request.loadOptions = &options;
    untouched = info;
    int32_t result = fltInfo(&request);
    fuzzhost::requireClean(handle);
    krnClose(handle);
    require(isInfoResult(result), "fltInfo result outside its table");
    if (result != 1) {
        require(memcmp(&info, &untouched, sizeof info) == 0, "a failed fltInfo wrote the record");
        require(options.pageNumber == 1, "a failed fltInfo wrote the page number");
        return 0;
    }
    int32_t pages = info.pageCount == (int32_t)0xA5A5A5A5 ? 1 : info.pageCount;
    require(pages >= 1 && info.pageNumber == 1, "page count or number");
    for (int32_t page = 1; page <= pages; ++page) {
        FileInfoRecord pageInfo = info;
        if (page > 1) {
            handle = krnOpen(path.c_str(), KRN_ACCESS_READ, KRN_PERMIT_READ);
            options.pageNumber = page;
            require(fltInfo(&request) == 1, "a page of a described file failed");
            fuzzhost::requireClean(handle);
            krnClose(handle);
            pageInfo = info;
        }
        require(pageInfo.width >= 0 && pageInfo.height >= 0, "a page with a negative size");
        loadPage(path, page, pageInfo);
    }
    return 0;
}
