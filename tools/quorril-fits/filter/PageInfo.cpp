#include "filter/PageInfo.h"

#include <sys/stat.h>

#include "HostError.h"
#include "KrnResult.h"
#include "KrnServices.h"
#include "commands/Progress.h"
#include "describing/Messages.h"
#include "filter/FilterLocation.h"
#include "quorril/Requests.h"

namespace {

// Files from this size on are beyond the kernel's 32-bit positions.
const int64_t KERNEL_POSITIONS = (int64_t)1 << 31;

// A file the kernel opened for the filter to read; closed when it goes out of scope.
struct KernelHandle {
    int32_t handle;
    explicit KernelHandle(const InputFile& input)
        : handle(krnOpen(input.kernelName.c_str(), KRN_ACCESS_READ, KRN_PERMIT_READ)) {
        if (handle == -1) throw HostError(EXIT_REFUSED, input.name + " cannot be opened");
    }
    ~KernelHandle() { krnClose(handle); }
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;
};

// fltInfo for one page through an open handle. The page count keeps the 1 it is given when
// the filter leaves it alone, as it does for a file of one page.
int32_t askInfo(int32_t handle, int32_t page, PageInfo* info) {
    quorril::InfoCall call;
    quorril::prepareInfo(&call, 0, handle, page);
    call.record.pageCount = 1;
    int32_t result = fitsFilter().info(&call.request);
    if (result != FLT_SUCCESS) return result;
    const FileInfoRecord& record = call.record;
    *info = PageInfo{record.pageNumber, record.pageCount, record.width,
                     record.height,     record.bitsPerPixel, record.imageSize};
    return result;
}

std::string noteFor(const std::string& name, int64_t size) {
    if (size < KERNEL_POSITIONS) return std::string();
    return name + " holds " + std::to_string((long long)size) + " bytes, 2 GiB or more: the "
           "kernel's 32-bit file positions cannot reach its end, so only page 1, the primary "
           "image, is listed; IMAGE extensions after it, if any, cannot be listed, even those "
           "near its start";
}

}  // namespace

void refuseRead(const InputFile& input, int32_t code) {
    if (code == FLT_ERR_FILE_READ && input.shrank()) {
        throw HostError(EXIT_REFUSED, input.name + ": the file ended while it was read", code);
    }
    throw readRefusal(input.name, code);
}

void requireReadableFile(const std::string& path) { openInput(path); }

std::vector<PageInfo> describeFile(const std::string& path) {
    InputFile input = openInput(path);
    KernelHandle file(input);
    PageInfo first;
    int32_t result = askInfo(file.handle, 1, &first);
    if (result != FLT_SUCCESS) refuseRead(input, result);
    std::vector<PageInfo> pages{first};
    // Each fltInfo call walks the whole file: a file of many pages takes a while.
    Progress progress("listing " + path, first.pageCount, "pages", 1);
    progress.stepDone();
    for (int32_t page = 2; page <= first.pageCount; ++page) {
        PageInfo info;
        result = askInfo(file.handle, page, &info);
        if (result != FLT_SUCCESS) refuseRead(input, result);
        pages.push_back(info);
        progress.stepDone();
    }
    return pages;
}

PageInfo describePage(const InputFile& input, int32_t page) {
    KernelHandle file(input);
    PageInfo info;
    int32_t result = askInfo(file.handle, page, &info);
    if (result != FLT_SUCCESS) refuseRead(input, result);
    // The filter gives the nearest page it has; the user asked for this one.
    if (info.page != page) {
        std::string note = noteFor(input.name, input.size);
        throw HostError(EXIT_REFUSED, input.name + " has " + std::to_string(info.pageCount) +
                                          (info.pageCount == 1 ? " page" : " pages") +
                                          "; there is no page " + std::to_string(page) +
                                          (note.empty() ? std::string() : ". " + note));
    }
    return info;
}

PageInfo describePage(const std::string& path, int32_t page) {
    InputFile input = openInput(path);
    return describePage(input, page);
}

std::string unlistedPagesNote(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? noteFor(path, (int64_t)s.st_size) : std::string();
}
