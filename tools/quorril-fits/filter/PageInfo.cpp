#include "filter/PageInfo.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"
#include "KrnResult.h"
#include "KrnServices.h"
#include "commands/Progress.h"
#include "describing/Messages.h"
#include "filter/FilterLocation.h"
#include "quorril/Requests.h"

namespace {

// A file the kernel opened for the filter to read; closed when it goes out of scope.
struct KernelHandle {
    int32_t handle;
    explicit KernelHandle(const std::string& path)
        : handle(krnOpen(path.c_str(), KRN_ACCESS_READ, KRN_PERMIT_READ)) {
        if (handle == -1) throw HostError(EXIT_REFUSED, path + " cannot be opened");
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

[[noreturn]] void refuse(const std::string& path, int32_t code) { throw readRefusal(path, code); }

}  // namespace

void requireReadableFile(const std::string& path) {
    auto cannotRead = [&path](int error) {
        throw HostError(EXIT_REFUSED, path + " cannot be read: " +
                                          (error == ENOENT ? std::string("there is no such file")
                                                           : std::string(strerror(error))));
    };
    struct stat s;
    if (stat(path.c_str(), &s) != 0) cannotRead(errno);
    if (S_ISDIR(s.st_mode)) throw HostError(EXIT_REFUSED, path + " is a folder, not a file");
    // The kernel's open says only that it failed; the system's own says why.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) cannotRead(errno);
    close(fd);
}

std::vector<PageInfo> describeFile(const std::string& path) {
    requireReadableFile(path);
    KernelHandle file(path);
    PageInfo first;
    int32_t result = askInfo(file.handle, 1, &first);
    if (result != FLT_SUCCESS) refuse(path, result);
    std::vector<PageInfo> pages{first};
    // Each fltInfo call walks the whole file: a file of many pages takes a while.
    Progress progress("listing " + path, first.pageCount, "pages", 1);
    progress.stepDone();
    for (int32_t page = 2; page <= first.pageCount; ++page) {
        PageInfo info;
        result = askInfo(file.handle, page, &info);
        if (result != FLT_SUCCESS) refuse(path, result);
        pages.push_back(info);
        progress.stepDone();
    }
    return pages;
}

PageInfo describePage(const std::string& path, int32_t page) {
    requireReadableFile(path);
    KernelHandle file(path);
    PageInfo info;
    int32_t result = askInfo(file.handle, page, &info);
    if (result != FLT_SUCCESS) refuse(path, result);
    // The filter gives the nearest page it has; the user asked for this one.
    if (info.page != page) {
        throw HostError(EXIT_REFUSED, path + " has " + std::to_string(info.pageCount) +
                                          (info.pageCount == 1 ? " page" : " pages") +
                                          "; there is no page " + std::to_string(page));
    }
    return info;
}
