#include "filter/PageInfo.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "Cores.h"
#include "FilterLimits.h"
#include "HostError.h"
#include "KrnResult.h"
#include "KrnServices.h"
#include "PlatformCalls.h"
#include "Progress.h"
#include "describing/Refusals.h"
#include "filter/FilterLocation.h"
#include "quorril/Requests.h"
#include "quorril/Views.h"

namespace {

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

// Pages first to last of a file, asked side by side: fltInfo walks the whole file for every
// page, so a file of thousands of pages takes seconds in one thread. Each thread opens a
// handle of its own (the filter keeps nothing between calls, and the kernel is safe for
// threads) and takes the next page that no one has asked yet, in page order. A refused page
// stops the taking of later ones; as every page before it was taken and is answered in
// full, the refusal kept is the first in page order, as one thread would have found it.
struct PagesOnThreads {
    const InputFile& input;
    int32_t first;
    int32_t last;
    std::vector<PageInfo> pages;    // pages[k] is page first + k
    std::vector<int32_t> results;   // and the result of its fltInfo call
    std::atomic<int32_t> next;      // the next page that no one has taken
    std::atomic<int32_t> refused;   // the lowest page refused so far, last + 1 for none
    std::atomic<int32_t> answered{0};

    PagesOnThreads(const InputFile& input, int32_t first, int32_t last)
        : input(input), first(first), last(last), pages((size_t)(last - first + 1)),
          results((size_t)(last - first + 1), FLT_SUCCESS), next(first), refused(last + 1) {}

    // Asks pages through handle until none is left; progress, when given, is kept up to date.
    void work(int32_t handle, Progress* progress) {
        for (;;) {
            int32_t page = next.fetch_add(1);
            if (page > last || page > refused.load()) return;
            size_t k = (size_t)(page - first);
            results[k] = askInfo(handle, page, &pages[k]);
            if (results[k] != FLT_SUCCESS) {
                int32_t lowest = refused.load();
                while (page < lowest && !refused.compare_exchange_weak(lowest, page)) {
                }
            }
            int32_t count = answered.fetch_add(1) + 1;
            if (progress) progress->stepsDone(first - 1 + count);
        }
    }

    // A thread of its own with a handle of its own; one that cannot be opened leaves the
    // pages to the others.
    void workOnOwnHandle() {
        int32_t handle = krnOpen(input.kernelName.c_str(), KRN_ACCESS_READ, KRN_PERMIT_READ);
        if (handle == -1) return;
        work(handle, nullptr);
        krnClose(handle);
    }
};

// Threads for listing `pages` pages: one per usable core, at most as many as the kernel's
// budget of views has room for (8), each thread's handle with its views of the file.
int listingThreads(int32_t pages) {
    const int roomForHandles = quorril::VIEWS_AT_ONCE / quorril::VIEWS_PER_HANDLE;
    return std::max(1, std::min({usableCores(), roomForHandles, (int)pages}));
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
    if (first.pageCount < 2) return pages;
    PagesOnThreads rest(input, 2, first.pageCount);
    std::vector<std::thread> helpers;
    int threads = listingThreads(first.pageCount - 1);
    for (int k = 1; k < threads; ++k) {
        // A thread the system will not start leaves its pages to the others.
        try {
            helpers.emplace_back([&rest] { rest.workOnOwnHandle(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    rest.work(file.handle, &progress);
    for (std::thread& helper : helpers) helper.join();
    if (rest.refused.load() <= rest.last) {
        refuseRead(input, rest.results[(size_t)(rest.refused.load() - rest.first)]);
    }
    pages.insert(pages.end(), rest.pages.begin(), rest.pages.end());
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
    FileFacts s;
    return factsOfName(path, &s) == 0 ? noteFor(path, s.size) : std::string();
}
