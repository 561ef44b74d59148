// Fault sweeps: for every entry point and fixture, the n-th kernel call fails (as that
// service fails: null, a short count, -1) for every n up to the calls of a clean run; runs
// in which no call failed do not count. Every run give a result from the operation's table, leave the kernel's
// ledgers empty, keep its records as the failure allows, and end a save with one SaveEnd.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>

#include "FitsBuilder.h"
#include "Harness.h"
#include "quorril/Requests.h"

using namespace fixture;
using quorril::ProbeAnyService;

namespace {

const int32_t STOP_ROW = 8;  // the kernel stops loads of many rows early; faults lie before

struct Sweep {
    int32_t points = 0;  // runs in which a planned call failed
    int32_t clean = 0;   // of those, runs that ended clean
};

// The fixtures: the hostile corpus, the sample, and a file of three pages and a table.
std::vector<std::string> fixtureFiles() {
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(HOSTILE_DIR)) {
        if (f.path().extension() == ".fits") files.push_back(f.path().string());
    }
    std::sort(files.begin(), files.end());
    files.push_back(std::string(HOSTILE_DIR) + "/../sample.fits");
    Fits multi;
    primaryImage(multi, 16, 4, 3, true).data(samples(16, 4, 3, 1)).fill();
    imageExtension(multi, 8, 5, 2, 2);
    tableExtension(multi, 4, 2);
    imageExtension(multi, 32, 3, 4, 3);
    std::string path = harness::tempPath("sweep-multi.fits");
    harness::writeFile(path, multi.bytes);
    files.push_back(path);
    return files;
}

int32_t pagesOf(const std::string& path) {
    harness::InfoRun clean = harness::runInfo(path, 1);
    return clean.result == FLT_SUCCESS ? harness::pagesReported(clean.record) : 1;
}

// The kernel calls of a clean fltInfo.
int32_t infoCalls(const std::string& path, int32_t page) {
    harness::runInfo(path, page);
    return quorril::probeCallCount();
}

// One fltInfo with the n-th call failing.
void infoAt(const std::string& path, int32_t page, int32_t n, Sweep* sweep) {
    harness::InfoRun run = harness::runInfo(path, page, 0x11223344, -7, {ProbeAnyService, n});
    if (!quorril::probeFaultFired()) return;
    sweep->points++;
    bool ok = true;
    ok &= oracle::isReaderResult(run.result) || run.result == FLT_ERR_NO_MEMORY;
    ok &= run.leftovers.empty() && run.handleStillOpen;
    if (run.result != FLT_SUCCESS) {
        // A failed fltInfo writes nothing: neither the record nor the page number.
        ok &= harness::keptSentinel(run.record) && run.options.pageNumber == page;
    } else {
        ok &= run.record.pageNumber == run.options.pageNumber && run.record.formatCode == 295;
    }
    EXPECT_TRUE(ok) << path << " fltInfo page " << page << " call " << n << ": result "
                    << run.result << (run.leftovers.empty() ? "" : ", " + run.leftovers.front());
    sweep->clean += ok;
}

// A load whose rows are only counted: under a fault the filter may read the header
// otherwise than a clean run does, so the row's length is not known to the kernel here.
struct FaultedLoad {
    int32_t result;
    int32_t rows = 0;
    bool inOrder = true;
    BitmapRecord bitmap;
    int32_t pageNumber;
    std::vector<std::string> leftovers;
};

int32_t KRN_CALL countRow(int32_t userData, BitmapRecord*, uint8_t*, int32_t, int32_t rowIndex,
                          int32_t, int32_t) {
    FaultedLoad* run = (FaultedLoad*)(intptr_t)userData;
    run->inOrder &= rowIndex == run->rows++;
    return rowIndex == STOP_ROW ? 0 : 1;
}

FaultedLoad runFaultedLoad(const std::string& path, int32_t page, int32_t n) {
    FaultedLoad run;
    std::basic_string<PathChar> name = harness::platformPath(path);
    quorril::LoadCall call;
    quorril::prepareLoad(&call, harness::SENTINEL, name.c_str(), page, countRow,
                         (int32_t)(intptr_t)&run, 0);
    call.bitmap.bitsPerPixel = 16;
    call.bitmap.height = 3;
    quorril::probeArm();
    quorril::probeFailCall(ProbeAnyService, n);
    run.result = harness::filter().load(&call.request);
    quorril::probeDisarm();
    run.bitmap = call.bitmap;
    run.pageNumber = call.options.pageNumber;
    run.leftovers = harness::leftovers();
    return run;
}

void loadAt(const std::string& path, int32_t page, int32_t n, Sweep* sweep) {
    FaultedLoad run = runFaultedLoad(path, page, n);
    if (!quorril::probeFaultFired()) return;
    sweep->points++;
    bool ok = run.leftovers.empty() && run.inOrder;
    bool described = run.bitmap.rowOrder != harness::SENTINEL_WORD;
    switch (run.result) {
    case 1:  // a failed compare can hide a card, so the page read may differ from the clean one
        ok &= described;
        break;
    case 0:  // the kernel's stop
        ok &= run.rows == STOP_ROW + 1;
        break;
    case -1:  // the extension list's refusal, or the row buffer's
        ok &= run.rows == 0;
        break;
    case -7:  // a card read (nothing described) or a row read
        ok &= described || run.rows == 0;
        break;
    case -9: case -10: case -11: case -27: case -144:
        // Refused before the page was known: the bitmap and the page number untouched.
        ok &= !described && run.rows == 0 && run.pageNumber == page;
        break;
    default:
        ok = false;
    }
    EXPECT_TRUE(ok) << path << " fltLoad page " << page << " call " << n << ": result "
                    << run.result << (run.leftovers.empty() ? "" : ", " + run.leftovers.front());
    sweep->clean += ok;
}

void report(const char* what, const Sweep& s) {
    printf("%s: %d fault points swept, %d ended clean\n", what, s.points, s.clean);
    EXPECT_GT(s.points, 0);
}

}  // namespace

TEST(FaultSweep, InfoOfEveryFixture) {
    Sweep sweep;
    for (const std::string& path : fixtureFiles()) {
        int32_t pages = pagesOf(path);
        for (int32_t page : {1, pages}) {
            int32_t calls = infoCalls(path, page);
            for (int32_t n = 1; n <= calls; ++n) infoAt(path, page, n, &sweep);
            if (pages == 1) break;
        }
    }
    report("fltInfo", sweep);
}

TEST(FaultSweep, LoadOfEveryFixture) {
    Sweep sweep;
    for (const std::string& path : fixtureFiles()) {
        int32_t pages = pagesOf(path);
        // Every page of a few pages; the first and the last of many.
        for (int32_t page = 1; page <= pages; page = pages > 4 && page == 1 ? pages : page + 1) {
            runFaultedLoad(path, page, 0);  // a clean load: no call fails
            int32_t calls = quorril::probeCallCount();
            for (int32_t n = 1; n <= calls; ++n) loadAt(path, page, n, &sweep);
        }
    }
    report("fltLoad", sweep);
}

// Saves of every depth and row order, of a 0-row and a 0-width bitmap, and a 16-bit one
// whose rows end on a block boundary (no zero fill), with every call of a clean save failing
// in turn, seeks and the header's 2400 one-byte fill writes included. A save that still
// reports success must have written exactly the clean save's bytes.
TEST(FaultSweep, SaveOfEveryBitmap) {
    struct Bitmap {
        int32_t width, height, bits, rowOrder;
    };
    const Bitmap bitmaps[] = {{3, 2, 8, 4}, {3, 2, 8, 1},  {5, 3, 16, 4}, {5, 3, 16, 0},
                              {2, 4, 32, 4}, {2, 4, 32, 7}, {3, 0, 16, 4}, {0, 3, 32, 4},
                              {720, 2, 16, 4}};
    Sweep sweep;
    int32_t succeeded = 0;
    std::string path = harness::tempPath("sweep-save.fits");
    for (const Bitmap& b : bitmaps) {
        harness::SaveSetup setup;
        setup.width = b.width;
        setup.height = b.height;
        setup.bitsPerPixel = b.bits;
        setup.rowOrder = b.rowOrder;
        std::remove(path.c_str());
        ASSERT_EQ(harness::runSave(path, setup).result, 1);
        int32_t calls = quorril::probeCallCount();
        std::string cleanBytes = harness::readFile(path);
        for (int32_t n = 1; n <= calls; ++n) {
            setup.failAt = n;
            std::remove(path.c_str());
            harness::SaveRun run = harness::runSave(path, setup);
            if (!quorril::probeFaultFired()) continue;
            sweep.points++;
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
            EXPECT_TRUE(ok) << "save " << b.width << "x" << b.height << "x" << b.bits << " order "
                            << b.rowOrder << " call " << n << ": result " << run.result
                            << (run.leftovers.empty() ? "" : ", " + run.leftovers.front());
            sweep.clean += ok;
        }
    }
    printf("fltSave: %d of the faulted saves reported success\n", succeeded);
    report("fltSave", sweep);
}
