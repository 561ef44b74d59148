// fltInfo on the input, then fltLoad of every page it reports, each checked against the
// kernel's ledgers and the records' contract.
#include <string.h>

#include "FuzzCalls.h"
#include "FuzzHost.h"
#include "KrnResult.h"

using fuzzhost::require;

namespace {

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

// Loads page; the page's description comes from a successful fltInfo of the same file.
void loadPage(const std::string& path, int32_t page, const FileInfoRecord& info) {
    require(info.width >= 0 && info.height >= 0, "a page with a negative size");
    LoadWatch watch{info.bitsPerPixel / 8 * info.width, 0, 0};
    fuzzhost::LoadCall load = fuzzhost::callLoad(path, page, info.height, watchRow, &watch);
    require(load.options.pageNumber == page, "a valid page number was changed");
    require(load.bitmap.rowOrder == FLT_ROW_ORDER_FILE, "rowOrder not set");
    bool stopped = info.height > fuzzhost::ROW_LIMIT;  // the callback ends such a load
    int32_t expectedRows = stopped ? fuzzhost::ROW_LIMIT : info.height;
    if (load.result == 1 || load.result == 0) {
        require(load.result == (stopped ? 0 : 1), "load result other than the callback's");
        require(watch.nextIndex == expectedRows, "rows delivered differ from the height");
    } else {
        // Only a short read of the data or a refused row buffer may end a described page.
        require(load.result == -7 || load.result == -1, "unexpected load failure");
        require(watch.nextIndex < expectedRows || expectedRows == 0,
                "a failure after the last row");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzhost::scratchPath(".fits");
    fuzzhost::writeFile(path, data, size);
    fuzzhost::InfoCall first = fuzzhost::callInfo(path, 1);
    require(oracle::isReaderResult(first.result), "fltInfo result outside its table");
    if (first.result != 1) {
        require(oracle::keptSentinel(first.info), "a failed fltInfo wrote the record");
        require(first.options.pageNumber == 1, "a failed fltInfo wrote the page number");
        return 0;
    }
    int32_t pages = oracle::pagesReported(first.info);
    require(pages >= 1 && first.info.pageNumber == 1, "page count or number");
    loadPage(path, 1, first.info);
    for (int32_t page = 2; page <= pages; ++page) {
        fuzzhost::InfoCall info = fuzzhost::callInfo(path, page);
        require(info.result == 1 && info.info.pageNumber == page,
                "a page of a described file failed");
        loadPage(path, page, info.info);
    }
    return 0;
}
