/*
 * Plays the kernel's part for a filter's info, load and save operations and collects what a test
 * may check afterwards. Each run prepares a request with SENTINEL, arms the probe just before the
 * filter call, disarms it right after, then copies the result, records, call log and leftovers
 * into a run struct. A load first runs info to learn the page's size, and its rows come back
 * through a callback. The save callbacks share one file-level context pointer, so one save must
 * finish before the next begins.
 */
#include "Harness.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "KrnServices.h"
#include "quorril/Requests.h"

namespace harness {

namespace fs = std::filesystem;
using quorril::ProbeCall;

namespace {
// The harness's paths are UTF-8 on every platform; Windows would read a plain std::string
// in its ANSI code page.
fs::path pathOf(const std::string& utf8) { return fs::u8path(utf8); }
}  // namespace

// Loads the library on the first call and hands out the same one from then on. A failed load ends
// the whole program, since no test could run without the filter.
const quorril::FilterLibrary& filter() {
    static quorril::FilterLibrary library = [] {
        quorril::FilterLibrary lib;
        std::string error;
        if (!quorril::loadFilter(FLTFITS_PATH, &lib, &error)) {
            fprintf(stderr, "cannot load the filter: %s\n", error.c_str());
            abort();
        }
        return lib;
    }();
    return library;
}

namespace {
// The program's scratch folder, removed with what it holds when the program ends.
struct ScratchFolder {
    fs::path path;
    ~ScratchFolder() {
        // The error_code overload reports a failed removal without throwing a filesystem error,
        // which would terminate the program from inside a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};
}  // namespace

// The first call creates the folder; later calls only join names to it. Its name mixes a hash of
// the current directory, the time in seconds and a stack address, so that test programs running
// side by side are unlikely to share one.
std::string tempPath(const std::string& name) {
    static ScratchFolder dir = [] {
        fs::path d =
            fs::temp_directory_path() /
            ("fltfits-test-" + std::to_string((unsigned long)fs::hash_value(fs::current_path())) +
             "-" + std::to_string((long long)time(nullptr)) + "-" +
             std::to_string((unsigned long)(uintptr_t)&d));
        fs::create_directories(d);
        // Returned as a temporary, this initialises the static directly. A second ScratchFolder
        // destroyed on the way would delete the folder just created.
        return ScratchFolder{d};
    }();
    return (dir.path / pathOf(name)).u8string();
}

// Replaces an existing file. Binary mode keeps Windows from turning line feeds into CR LF pairs,
// which would shift file offsets.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// A file that cannot be opened reads as an empty string, just like an empty file; fileExists tells
// a missing one apart.
std::string readFile(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) { return fs::exists(pathOf(path)); }

std::basic_string<PathChar> platformPath(const std::string& path) {
#if defined(_WIN32)
    return pathOf(path).wstring();
#else
    return path;
#endif
}

// With handles 5 and 7 open and 5 listed as kept, the only handle entry is "open handle 7".
std::vector<std::string> leftovers(const std::vector<int32_t>& keptHandles) {
    std::vector<std::string> out;
    for (const quorril::ProbeBlock& b : quorril::probeLiveBlocks()) {
        out.push_back("live block of " + std::to_string(b.size) + " bytes from line " +
                      std::to_string(b.line));
    }
    for (int32_t h : quorril::probeOpenHandles()) {
        bool kept = false;
        for (int32_t k : keptHandles) kept = kept || k == h;
        if (!kept) out.push_back("open handle " + std::to_string(h));
    }
    for (const std::string& a : quorril::probeAnomalies()) out.push_back(a);
    return out;
}

void expectRefusedCleanly(const InfoRun& run, int32_t code, int32_t page) {
    EXPECT_EQ(run.result, code);
    EXPECT_TRUE(keptSentinel(run.record)) << "the file-information record was written";
    EXPECT_EQ(run.options.pageNumber, page) << "pageNumber was written";
    // The message is evaluated only when the expectation fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(run.leftovers.empty()) << run.leftovers.front();
    EXPECT_TRUE(run.handleStillOpen) << "the kernel's handle was closed";
}

InfoRun runInfo(const std::string& path, int32_t page, int32_t infoValue1, int32_t infoValue2,
                const Fault& fault) {
    InfoRun run;
    int32_t handle = krnOpen(platformPath(path).c_str(), KRN_ACCESS_READ, KRN_PERMIT_READ);
    quorril::InfoCall call;
    quorril::prepareInfo(&call, SENTINEL, handle, page);
    call.options.infoValue1 = infoValue1;
    call.options.infoValue2 = infoValue2;
    quorril::probeArm();
    // The fault is set after arming, right before the filter call, so the harness's own krnOpen
    // comes before it.
    if (fault.n > 0) quorril::probeFailCall(fault.service, fault.n, fault.times, fault.read);
    run.result = filter().info(&call.request);
    quorril::probeDisarm();
    run.record = call.record;
    run.options = call.options;
    run.calls = quorril::probeCalls();
    std::vector<int32_t> open = quorril::probeOpenHandles();
    // True only when the passed handle is the sole one open, so an additional handle left open by
    // the filter makes it false too.
    run.handleStillOpen = open.size() == 1 && open[0] == handle;
    run.leftovers = leftovers({handle});
    krnClose(handle);
    return run;
}

namespace {

struct LoadContext {
    const LoadSetup* setup;
    LoadRun* run;
    int32_t rowBytes;  // of the page, as fltInfo describes it
};

int32_t KRN_CALL collectRow(int32_t userData, BitmapRecord* bitmap, uint8_t* row, int32_t flags,
                            int32_t rowIndex, int32_t rowCount, int32_t callbackValue) {
    LoadContext* context = (LoadContext*)(intptr_t)userData;
    quorril::probeNote("row", rowIndex, flags, rowCount);
    (void)bitmap;
    // The bytes are copied, so they stay valid whatever happens to the row's memory later. The row
    // that stops the load is recorded as well.
    context->run->rows.push_back(
        DeliveredRow{rowIndex, flags, std::string((const char*)row, (size_t)context->rowBytes)});
    if (rowIndex == context->setup->stopAtRow) return context->setup->stopResult;
    return callbackValue == 0x5EED ? 1 : -999;  // the callback value must arrive unchanged
}

}  // namespace

// When info refuses the file, the load still runs, with width 0, recorded rows of 0 bytes and
// height 0 unless the setup gives one.
LoadRun runLoad(const std::string& path, const LoadSetup& setup) {
    LoadRun run;
    InfoRun info = runInfo(path, setup.page);
    bool described = info.result == FLT_SUCCESS;
    // A 16-bit page of width 3 has rows of 16 / 8 * 3 = 6 bytes.
    LoadContext context{&setup, &run,
                        described ? info.record.bitsPerPixel / 8 * info.record.width : 0};
    // Kept in a local because the request receives only a pointer to its characters, which must
    // last through the load.
    std::basic_string<PathChar> name = platformPath(path);
    quorril::LoadCall call;
    quorril::prepareLoad(&call, SENTINEL, setup.nullName ? nullptr : name.c_str(), setup.page,
                         collectRow, (int32_t)(intptr_t)&context, 0x5EED);
    call.bitmap.bitsPerPixel = setup.bitmapBits;
    call.bitmap.width = described ? info.record.width : 0;
    call.bitmap.height = setup.bitmapHeight != -1 ? setup.bitmapHeight
                         : described              ? info.record.height
                                                  : 0;
    quorril::probeArm();
    run.result = filter().load(&call.request);
    quorril::probeDisarm();
    run.bitmap = call.bitmap;
    run.calls = quorril::probeCalls();
    run.pageNumber = call.options.pageNumber;
    // No handle is listed as kept: runInfo has closed its own, so an open one here counts as left
    // behind.
    run.leftovers = leftovers();
    return run;
}

namespace {

// Depths other than 8 and 16 count as 32, so a setup with an odd depth still gets a usable buffer:
// width 3 at 24 bits gives 12 bytes. A negative width counts as 0.
int32_t rowBytesOf(const SaveSetup& s) {
    int32_t bits = s.bitsPerPixel == 8 || s.bitsPerPixel == 16 ? s.bitsPerPixel : 32;
    return bits / 8 * (s.width > 0 ? s.width : 0);
}

struct SaveContext;
// The callbacks' own values (value1, value2) stay known numbers, checked on arrival, so the
// callbacks find their context here.
SaveContext* saveContext;

struct SaveContext {
    const SaveSetup* setup;
    SaveRun* run;
    std::vector<uint8_t> buffer;  // the kernel's row buffer
    int32_t getRowCalls;
    bool rowDelivered;  // a row sits in the buffer that the filter has since swapped/written

    // Records the buffer as the filter left it after the last delivered row.
    void captureBuffer() {
        // Nothing is pending before the first row, after a refused row or once a row has been
        // captured, so each delivered row is recorded at most once.
        if (!rowDelivered) return;
        run->buffersAfter.push_back(
            std::string((const char*)buffer.data(), (size_t)rowBytesOf(*setup)));
        rowDelivered = false;
    }
};

// Hands out the row buffer with two marks, 0xC0 and 0xE0, that saveGetRow expects back. The
// buffer's extra byte keeps it non-empty even at width 0.
int32_t KRN_CALL saveBegin(BitmapRecord*, int32_t* conversion, int32_t bitsPerPixel, int32_t* flags,
                           uint8_t** rowBuffer, int32_t one, int32_t value1, int32_t value2,
                           int32_t* extra) {
    SaveContext* c = saveContext;
    quorril::probeNote("SaveBegin", bitsPerPixel, *flags, one);
    c->run->flagsSeenByBegin = *flags;
    c->run->bitsSeenByBegin = bitsPerPixel;
    if (value1 != 0x1111 || value2 != 0x2222) return -998;  // values must arrive unchanged
    // The incoming flags were recorded above, so a test can compare them with this replacement.
    if (c->setup->flagsFromBegin != -1) *flags = c->setup->flagsFromBegin;
    // No row of a bitmap without rows is ever asked for: its buffer can stay small, so that a
    // very wide bitmap of height 0 costs nothing.
    c->buffer.assign(c->setup->height > 0 ? (size_t)rowBytesOf(*c->setup) + 1 : 1, 0);
    *conversion = 0xC0;
    *rowBuffer = c->buffer.data();
    *extra = 0xE0;
    return c->setup->beginResult;
}

int32_t KRN_CALL saveGetRow(BitmapRecord*, int32_t conversion, uint8_t* rowBuffer, int32_t rowIndex,
                            int32_t one, int32_t flags, int32_t value1, int32_t value2,
                            int32_t extra) {
    SaveContext* c = saveContext;
    // Must come before the memcpy below, which overwrites what the filter left of the previous
    // row.
    c->captureBuffer();
    quorril::probeNote("SaveGetRow", rowIndex, flags, one);
    c->run->rowsAsked.push_back(rowIndex);
    if (conversion != 0xC0 || extra != 0xE0 || value1 != 0x1111 || value2 != 0x2222 ||
        rowBuffer != c->buffer.data()) {
        return -997;
    }
    // failRow counts calls, not row indices: if rows are asked for in the order 1, 0, a failRow of
    // 0 refuses row 1.
    if (c->getRowCalls++ == c->setup->failRow) return c->setup->getRowResult;
    // at() throws on an index outside the bitmap, negative ones included, instead of reading stray
    // memory.
    const std::string& row = c->setup->rows.at((size_t)rowIndex);
    // Rows supplied by a test must not be longer than rowBytesOf gives, since the buffer is sized
    // from that.
    memcpy(rowBuffer, row.data(), row.size());
    c->rowDelivered = true;
    return 1;
}

int32_t KRN_CALL saveEnd(BitmapRecord*, int32_t* conversion, int32_t* flags, uint8_t** rowBuffer,
                         int32_t* extra) {
    SaveContext* c = saveContext;
    // No further saveGetRow follows the last row, so its buffer is captured here.
    c->captureBuffer();
    quorril::probeNote("SaveEnd", *conversion, *flags, 0);
    c->run->saveEndCalls++;
    (void)rowBuffer;
    (void)extra;
    return 1;
}

}  // namespace

// Works on a copy of the setup, because missing rows are generated into it.
SaveRun runSave(const std::string& path, const SaveSetup& given) {
    SaveSetup setup = given;
    if (setup.rows.empty()) {
        // Rows as the kernel delivers them: 16-bit samples low byte first.
        int32_t bits =
            setup.bitsPerPixel == 8 || setup.bitsPerPixel == 16 ? setup.bitsPerPixel : 32;
        for (int32_t r = 0; r < setup.height; ++r) {
            std::string row;
            int32_t bytes = rowBytesOf(setup);
            // Row 1, byte 2 at 8 bits holds 31 + 14 + 8 = 53; larger sums wrap at 256.
            for (int32_t k = 0; k < bytes; ++k) row += (char)(uint8_t)(r * 31 + k * 7 + bits);
            setup.rows.push_back(row);
        }
    }
    // Zeroed, so saveEndCalls counts from 0 and the values seen by SaveBegin read 0 if it was
    // never called.
    SaveRun run{};
    SaveContext context{&setup, &run, {}, 0, false};
    // Must be set before the save, since all three callbacks dereference it.
    saveContext = &context;
    std::basic_string<PathChar> name = platformPath(path);
    quorril::SaveCall call;
    quorril::prepareSave(&call, SENTINEL, name.c_str(), setup.bitsPerPixel, setup.flags,
                         quorril::SaveCallbacks{saveBegin, saveGetRow, saveEnd, 0x1111, 0x2222});
    call.bitmap.width = setup.width;
    call.bitmap.height = setup.height;
    call.bitmap.rowOrder = setup.rowOrder;
    quorril::probeArm();
    if (setup.failAt > 0) quorril::probeFailCall(setup.faultService, setup.failAt);
    run.result = filter().save(&call.request);
    quorril::probeDisarm();
    run.requestFlags = call.request.flags;
    run.calls = quorril::probeCalls();
    run.leftovers = leftovers();
    saveContext = nullptr;
    return run;
}

// Comparing the indices of two names shows which was called first.
int32_t firstCall(const std::vector<ProbeCall>& calls, const std::string& name) {
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == name) return (int32_t)i;
    }
    return -1;
}

int32_t countCalls(const std::vector<ProbeCall>& calls, const std::string& name) {
    int32_t n = 0;
    for (const ProbeCall& c : calls) n += c.name == name;
    return n;
}

}  // namespace harness
