// Fault sweeps. fltInfo and fltLoad: every call of a clean run to a service that can fail is
// made to fail in turn, as that service fails (null, a short count, -1), first alone
// (transient) and then with every later call of its service (persistent). fltSave: the n-th
// kernel call of a clean save fails, for every n. Only runs in which a call did fail count.
//
// The outcome rule: a run either ends with one of the operation's codes, the kernel's
// records as that failure leaves them (fltInfo's untouched; a load's rows so far those of the
// clean run), or gives exactly what the clean run gives: the record byte for byte, page count
// included; every row byte for byte with the same flags; the saved bytes. And nothing is left
// in the kernel's ledgers.
//
// Two kinds of call are judged otherwise, as the filter cannot see them fail:
// - krnCompare has no failure: its "unequal" is a legal answer, so a faulted compare hides a
//   keyword and gives another parse with success. Such runs must still end clean, with a
//   result from the tables and a record consistent in itself.
// - the size query (krnSeek to the end) is taken as the kernel gives it: when it alone fails,
//   the filter looks for no extension, as for a file of 2 GiB or more, and shows the primary
//   image. Such a run must give what the clean run of page 1 gives, with no page count;
//   where that clean run is refused by an extension's BITPIX (-27), which the faulted run
//   never reads, a success must be page 1.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "FitsBuilder.h"
#include "Harness.h"
#include "quorril/Requests.h"

using namespace fixture;
using quorril::ProbeAnyService;
using quorril::ProbeCall;

namespace {

const int32_t STOP_ROW = 8;  // the kernel stops loads of many rows early; faults lie before
const int32_t FOREVER = INT32_MAX;

// The services that can fail, by the names of the call log.
struct Service {
    const char* name;
    quorril::ProbeService id;
};
const Service FAILING[] = {
    {"krnOpen", quorril::ProbeOpen},       {"krnClose", quorril::ProbeClose},
    {"krnSeek", quorril::ProbeSeek},       {"krnRead", quorril::ProbeRead},
    {"krnWrite", quorril::ProbeWrite},     {"krnAlloc", quorril::ProbeAlloc},
    {"krnRealloc", quorril::ProbeRealloc}, {"krnCompare", quorril::ProbeCompare},
};

// One call of a clean run: its service and its place among that service's calls.
struct Point {
    const Service* service;
    int32_t ordinal;
};

std::vector<Point> pointsOf(const std::vector<ProbeCall>& calls) {
    std::vector<Point> points;
    std::map<std::string, int32_t> seen;
    for (const ProbeCall& call : calls) {
        for (const Service& s : FAILING) {
            if (call.name == s.name) points.push_back(Point{&s, ++seen[call.name]});
        }
    }
    return points;
}

// True when nothing but releases followed the first call that failed: the failure ended the
// operation at once.
bool endedAtTheFailure(const std::vector<ProbeCall>& calls) {
    size_t k = 0;
    while (k < calls.size() && !calls[k].faulted) ++k;
    if (k == calls.size()) return false;
    for (++k; k < calls.size(); ++k) {
        if (calls[k].name != "krnFree" && calls[k].name != "krnClose") return false;
    }
    return true;
}

// What the faulted calls of a run were.
bool sizeQueryFailed(const std::vector<ProbeCall>& calls) {
    for (const ProbeCall& c : calls) {
        if (c.faulted && c.name == "krnSeek" && c.args[2] == KRN_SEEK_END) return true;
    }
    return false;
}
bool compareFailed(const std::vector<ProbeCall>& calls) {
    for (const ProbeCall& c : calls) {
        if (c.faulted && c.name == "krnCompare") return true;
    }
    return false;
}

// Runs in which a call failed, and of those the ones that still succeeded, per service;
// compares apart, as they are judged otherwise.
struct Tally {
    struct Count {
        int32_t failed = 0, succeeded = 0;
    };
    std::map<std::string, Count> byService;
    Count failing, compares;
    int32_t nothingFailed = 0;  // planned, but no call failed (a read of 0 bytes, say)

    void add(const Point& p, bool success) {
        Count& service = byService[p.service->name];
        Count& kind = p.service->id == quorril::ProbeCompare ? compares : failing;
        service.failed++, kind.failed++;
        service.succeeded += success, kind.succeeded += success;
    }
    void report(const char* what) const {
        printf(
            "%s: %d runs with a failed call, %d of them succeeded as the clean run; %d runs "
            "with a compare answering unequal, %d of them succeeded; %d planned runs failed "
            "no call\n",
            what, failing.failed, failing.succeeded, compares.failed, compares.succeeded,
            nothingFailed);
        for (const auto& s : byService) {
            printf("  %-10s %6d failed, %5d succeeded\n", s.first.c_str(), s.second.failed,
                   s.second.succeeded);
        }
        EXPECT_GT(failing.failed, 0);
    }
};

std::string describe(const std::string& path, const char* op, int32_t page, const Point& p,
                     int32_t times, int32_t result) {
    return path + " " + op + " page " + std::to_string(page) + ", " + p.service->name + " " +
           std::to_string(p.ordinal) + (times == 1 ? " once" : " and every later one") +
           ": result " + std::to_string(result);
}

// A file of three pages and a table.
std::string multiFile() {
    Fits multi;
    primaryImage(multi, 16, 4, 3, true).data(samples(16, 4, 3, 1)).fill();
    imageExtension(multi, 8, 5, 2, 2);
    tableExtension(multi, 4, 2);
    imageExtension(multi, 32, 3, 4, 3);
    std::string path = harness::tempPath("sweep-multi.fits");
    harness::writeFile(path, multi.bytes);
    return path;
}

// The fixtures: the hostile corpus, the sample, and the file of three pages and a table.
std::vector<std::string> fixtureFiles() {
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(HOSTILE_DIR)) {
        if (f.path().extension() == ".fits") files.push_back(f.path().string());
    }
    std::sort(files.begin(), files.end());
    files.push_back(std::string(HOSTILE_DIR) + "/../sample.fits");
    files.push_back(multiFile());
    return files;
}

int32_t pagesOf(const std::string& path) {
    harness::InfoRun clean = harness::runInfo(path, 1);
    return clean.result == FLT_SUCCESS ? harness::pagesReported(clean.record) : 1;
}

bool sameRecord(const FileInfoRecord& a, const FileInfoRecord& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// fltInfo of one page under every planned failure.
void sweepInfo(const std::string& path, int32_t page, Tally* tally) {
    harness::InfoRun clean = harness::runInfo(path, page);
    harness::InfoRun first = harness::runInfo(path, 1);
    // Page 1 of the file as the filter shows it when it cannot learn the size.
    FileInfoRecord primaryOnly = first.record;
    primaryOnly.pageCount = harness::SENTINEL_WORD;
    for (const Point& p : pointsOf(clean.calls)) {
        for (int32_t times : {1, FOREVER}) {
            harness::InfoRun run =
                harness::runInfo(path, page, 0x11223344, -7, {p.service->id, p.ordinal, times});
            if (!quorril::probeFaultFired()) {
                tally->nothingFailed++;
                continue;
            }
            bool ok = run.leftovers.empty() && run.handleStillOpen;
            bool untouched = harness::keptSentinel(run.record) && run.options.pageNumber == page;
            if (times == 1 && sizeQueryFailed(run.calls)) {
                if (first.result == FLT_ERR_BITS_PER_PIXEL) {
                    ok &= run.result == FLT_SUCCESS
                              ? run.options.pageNumber == 1 &&
                                    run.record.pageCount == harness::SENTINEL_WORD
                              : run.result == first.result && untouched;
                } else {
                    ok &= run.result == first.result &&
                          (run.result == FLT_SUCCESS
                               ? sameRecord(run.record, primaryOnly) && run.options.pageNumber == 1
                               : untouched);
                }
            } else if (run.result != FLT_SUCCESS) {
                // A failed fltInfo writes nothing: neither the record nor the page number.
                ok &= oracle::isReaderResult(run.result) || run.result == FLT_ERR_NO_MEMORY;
                ok &= untouched;
            } else if (compareFailed(run.calls)) {
                ok &= run.record.pageNumber == run.options.pageNumber &&
                      run.record.formatCode == FLT_FORMAT_FITS && run.record.pageNumber >= 1 &&
                      run.record.pageNumber <= harness::pagesReported(run.record);
            } else {
                ok &= clean.result == FLT_SUCCESS && sameRecord(run.record, clean.record) &&
                      run.options.pageNumber == clean.options.pageNumber;
            }
            EXPECT_TRUE(ok) << describe(path, "fltInfo", page, p, times, run.result)
                            << (run.leftovers.empty() ? "" : ", " + run.leftovers.front());
            tally->add(p, run.result == FLT_SUCCESS);
        }
    }
}

struct Row {
    int32_t index, flags, count;
    std::string bytes;
    bool operator==(const Row& o) const {
        return index == o.index && flags == o.flags && count == o.count && bytes == o.bytes;
    }
};

struct LoadRun {
    int32_t result;
    std::vector<Row> rows;
    BitmapRecord before, after;
    int32_t pageNumber;
    std::vector<std::string> leftovers;
    std::vector<ProbeCall> calls;
};

// Under a fault the filter may read another page than the clean run, so the row's length is
// taken from the kernel's ledger: the row buffer the filter allocated.
int32_t KRN_CALL keepRow(int32_t userData, BitmapRecord*, uint8_t* row, int32_t flags,
                         int32_t rowIndex, int32_t rowCount, int32_t) {
    LoadRun* run = (LoadRun*)(intptr_t)userData;
    int32_t size = -1;
    for (const quorril::ProbeBlock& b : quorril::probeLiveBlocks()) {
        if (b.block == row) size = b.size;
    }
    run->rows.push_back(
        Row{rowIndex, flags, rowCount,
            size < 0 ? "no such row buffer" : std::string((const char*)row, (size_t)size)});
    return rowIndex == STOP_ROW ? 0 : 1;
}

LoadRun runLoad(const std::string& path, int32_t page, int32_t bitmapHeight,
                const harness::Fault& fault = harness::Fault()) {
    LoadRun run;
    std::basic_string<PathChar> name = harness::platformPath(path);
    quorril::LoadCall call;
    quorril::prepareLoad(&call, harness::SENTINEL, name.c_str(), page, keepRow,
                         (int32_t)(intptr_t)&run, 0);
    call.bitmap.bitsPerPixel = 16;
    call.bitmap.height = bitmapHeight;
    run.before = call.bitmap;
    quorril::probeArm();
    if (fault.n > 0) quorril::probeFailCall(fault.service, fault.n, fault.times, fault.read);
    run.result = harness::filter().load(&call.request);
    quorril::probeDisarm();
    run.after = call.bitmap;
    run.pageNumber = call.options.pageNumber;
    run.calls = quorril::probeCalls();
    run.leftovers = harness::leftovers();
    return run;
}

bool sameBitmap(const BitmapRecord& a, const BitmapRecord& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// The same result, rows, bitmap and page number as the reference run.
bool sameLoad(const LoadRun& run, const LoadRun& reference) {
    return run.result == reference.result && run.rows == reference.rows &&
           sameBitmap(run.after, reference.after) && run.pageNumber == reference.pageNumber;
}

bool isLoadFailure(int32_t r) {
    return r == FLT_ERR_NO_MEMORY || r == FLT_ERR_FILE_READ || r == FLT_ERR_FILE_FORMAT ||
           r == FLT_ERR_FILE_OPEN || r == FLT_ERR_DIMENSIONS || r == FLT_ERR_BITS_PER_PIXEL ||
           r == FLT_ERR_NOT_SUPPORTED;
}

// A compare that answered "unequal" may give another page: rows in order, and what each
// result says of the rows.
bool plausibleLoad(const LoadRun& run, int32_t page) {
    bool inOrder = true;
    for (size_t i = 0; i < run.rows.size(); ++i) inOrder &= run.rows[i].index == (int32_t)i;
    bool described = run.after.rowOrder == FLT_ROW_ORDER_FILE;
    switch (run.result) {
    case 1: return inOrder && described;
    case 0: return inOrder && run.rows.size() == (size_t)STOP_ROW + 1;
    case -1:
    case -7: return inOrder;
    case -9:
    case -10:
    case -11:
    case -27:
    case -144:
        return run.rows.empty() && sameBitmap(run.after, run.before) && run.pageNumber == page;
    default: return false;
    }
}

// fltLoad of one page under every planned failure.
void sweepLoad(const std::string& path, int32_t page, Tally* tally) {
    harness::InfoRun info = harness::runInfo(path, page);
    int32_t height = info.result == FLT_SUCCESS ? info.record.height : 3;
    LoadRun clean = runLoad(path, page, height);
    // Page 1 into the same bitmap: what a load shows when the filter cannot learn the size.
    LoadRun primaryOnly = runLoad(path, 1, height);
    for (const Point& p : pointsOf(clean.calls)) {
        for (int32_t times : {1, FOREVER}) {
            LoadRun run = runLoad(path, page, height, {p.service->id, p.ordinal, times});
            if (!quorril::probeFaultFired()) {
                tally->nothingFailed++;
                continue;
            }
            bool ok = run.leftovers.empty();
            if (compareFailed(run.calls)) {
                ok &= plausibleLoad(run, page);
            } else if (times == 1 && sizeQueryFailed(run.calls)) {
                // The page number as passed when the run ends before the page is chosen.
                ok &= run.pageNumber == 1 || run.pageNumber == page;
                if (primaryOnly.result == FLT_ERR_BITS_PER_PIXEL) {
                    ok &= plausibleLoad(run, page) &&
                          (run.result != FLT_SUCCESS || run.pageNumber == 1);
                } else {
                    ok &= run.result == primaryOnly.result && run.rows == primaryOnly.rows &&
                          sameBitmap(run.after, primaryOnly.after);
                }
            } else if (isLoadFailure(run.result)) {
                // The rows so far are the clean run's; the bitmap and the page number as
                // passed, or as the clean run set them.
                ok &= run.rows.size() <= clean.rows.size() &&
                      std::equal(run.rows.begin(), run.rows.end(), clean.rows.begin());
                ok &= sameBitmap(run.after, run.before) || sameBitmap(run.after, clean.after);
                ok &= run.pageNumber == page || run.pageNumber == clean.pageNumber;
            } else {
                ok &= sameLoad(run, clean);
            }
            EXPECT_TRUE(ok) << describe(path, "fltLoad", page, p, times, run.result)
                            << (run.leftovers.empty() ? "" : ", " + run.leftovers.front());
            tally->add(p, run.result == FLT_SUCCESS || run.result == 0);
        }
    }
}

}  // namespace

// Every seek but the size query, failed once, ends the request with -7 at once, the records
// as passed: the way back to the start, the alignment's position queries and steps, the skips
// over data, the load's seek to the page. The outcome rule alone would let a reader that
// counts its position read on past a failed seek; the first failure ends an operation.
TEST(FaultSweep, EveryFailedSeekEndsTheRequest) {
    std::string path = multiFile();
    for (int32_t page = 1; page <= 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        harness::InfoRun clean = harness::runInfo(path, page);
        int32_t seeks = harness::countCalls(clean.calls, "krnSeek");
        ASSERT_GE(seeks, 9);  // measure, rewind, align after the primary, skip, and on
        for (int32_t k = 2; k <= seeks; ++k) {
            SCOPED_TRACE("fltInfo, seek " + std::to_string(k));
            harness::InfoRun run =
                harness::runInfo(path, page, 0x11223344, -7, {quorril::ProbeSeek, k});
            harness::expectRefusedCleanly(run, FLT_ERR_FILE_READ, page);
            EXPECT_TRUE(endedAtTheFailure(run.calls));
        }
        LoadRun cleanLoad = runLoad(path, page, 3);
        ASSERT_EQ(harness::countCalls(cleanLoad.calls, "krnSeek"), seeks + 1);  // to the data
        for (int32_t k = 2; k <= seeks + 1; ++k) {
            LoadRun run = runLoad(path, page, 3, {quorril::ProbeSeek, k});
            EXPECT_EQ(run.result, FLT_ERR_FILE_READ) << "fltLoad, seek " << k;
            EXPECT_TRUE(endedAtTheFailure(run.calls)) << "fltLoad, seek " << k;
            EXPECT_TRUE(run.rows.empty() && sameBitmap(run.after, run.before));
            EXPECT_TRUE(run.leftovers.empty());
        }
    }
}

TEST(FaultSweep, InfoOfEveryFixture) {
    Tally tally;
    for (const std::string& path : fixtureFiles()) {
        int32_t pages = pagesOf(path);
        for (int32_t page : {1, pages}) {
            sweepInfo(path, page, &tally);
            if (pages == 1) break;
        }
    }
    tally.report("fltInfo");
}

TEST(FaultSweep, LoadOfEveryFixture) {
    Tally tally;
    for (const std::string& path : fixtureFiles()) {
        int32_t pages = pagesOf(path);
        // Every page of a few pages; the first and the last of many.
        for (int32_t page = 1; page <= pages; page = pages > 4 && page == 1 ? pages : page + 1) {
            sweepLoad(path, page, &tally);
        }
    }
    tally.report("fltLoad");
}

// Saves of every depth and row order, of a 0-row and a 0-width bitmap, and a 16-bit one
// whose rows end on a block boundary (no zero fill), with every call of a clean save failing
// in turn, seeks and the header's 2400 one-byte fill writes included. A save that still
// reports success must have written exactly the clean save's bytes.
struct SweptBitmap {
    int32_t width, height, bits, rowOrder;
};

// A test of its own per bitmap, so that the sweeps can run side by side (under valgrind
// the save sweeps of all bitmaps in one process took nearly three minutes).
class SaveSweep : public ::testing::TestWithParam<SweptBitmap> {};

TEST_P(SaveSweep, EveryCallFailingInTurn) {
    const SweptBitmap& b = GetParam();
    int32_t failed = 0, succeeded = 0, nothingFailed = 0;
    std::string path = harness::tempPath("sweep-save-" + std::to_string(b.width) + "x" +
                                         std::to_string(b.height) + "x" + std::to_string(b.bits) +
                                         "-" + std::to_string(b.rowOrder) + ".fits");
    harness::SaveSetup setup;
    setup.width = b.width;
    setup.height = b.height;
    setup.bitsPerPixel = b.bits;
    setup.rowOrder = b.rowOrder;
    std::remove(path.c_str());
    ASSERT_EQ(harness::runSave(path, setup).result, 1);
    int32_t cleanCalls = quorril::probeCallCount();
    std::string cleanBytes = harness::readFile(path);
    for (int32_t n = 1; n <= cleanCalls; ++n) {
        setup.failAt = n;
        std::remove(path.c_str());
        harness::SaveRun run = harness::runSave(path, setup);
        if (!quorril::probeFaultFired()) {
            nothingFailed++;
            continue;
        }
        failed++;
        int32_t end = harness::firstCall(run.calls, "SaveEnd");
        int32_t close = harness::firstCall(run.calls, "krnClose");
        int32_t open = harness::firstCall(run.calls, "krnOpen");
        bool opened = open >= 0 && run.calls[(size_t)open].result != -1;
        bool ok = run.saveEndCalls == 1 && run.leftovers.empty();
        ok &= run.result == 1 || run.result == -5 || run.result == -14;
        ok &= run.result != -14 || (!opened && !harness::fileExists(path));
        ok &= !opened || (close > end && end >= 0);  // SaveEnd, then krnClose
        ok &= run.requestFlags == run.flagsSeenByBegin;
        if (run.result == 1) {
            ok &= harness::readFile(path) == cleanBytes;
            succeeded++;
        }
        EXPECT_TRUE(ok) << "call " << n << ": result " << run.result
                        << (run.leftovers.empty() ? "" : ", " + run.leftovers.front());
    }
    std::remove(path.c_str());
    printf(
        "fltSave of %dx%dx%d, row order %d: %d runs with a failed call, %d of them "
        "succeeded; %d planned runs failed no call\n",
        b.width, b.height, b.bits, b.rowOrder, failed, succeeded, nothingFailed);
    EXPECT_GT(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(FaultSweep, SaveSweep,
                         ::testing::Values(SweptBitmap{3, 2, 8, 4}, SweptBitmap{3, 2, 8, 1},
                                           SweptBitmap{5, 3, 16, 4}, SweptBitmap{5, 3, 16, 0},
                                           SweptBitmap{2, 4, 32, 4}, SweptBitmap{2, 4, 32, 7},
                                           SweptBitmap{3, 0, 16, 4}, SweptBitmap{0, 3, 32, 4},
                                           SweptBitmap{720, 2, 16, 4}),
                         [](const ::testing::TestParamInfo<SweptBitmap>& info) {
                             const SweptBitmap& b = info.param;
                             return std::to_string(b.width) + "x" + std::to_string(b.height) + "x" +
                                    std::to_string(b.bits) + "_order" + std::to_string(b.rowOrder);
                         });
