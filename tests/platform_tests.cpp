// What the stand-in kernel must do alike on every target: file names beyond ASCII reach the
// file system unchanged, the loader refuses (and unloads) what is no filter, and the probe
// knows each service by the import number of the kernel's export table, makes a planned
// call fail as its service fails, and tells a planned fault that made a call fail from one
// that changed nothing.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "Harness.h"
#include "KrnServices.h"

namespace fs = std::filesystem;

namespace {

// UTF-8 of "ñandú-Ω-星.fits": Latin, Greek and CJK letters, none of them in one ANSI page.
const std::string NON_ASCII_NAME =
    "\xc3\xb1"
    "and\xc3\xba-\xce\xa9-\xe6\x98\x9f.fits";

TEST(Platform, NonAsciiFileNamesSaveAndLoad) {
    std::string path = harness::tempPath(NON_ASCII_NAME);
    harness::SaveSetup save;
    save.rows = {"abc", "def"};  // 3 x 2 at 8 bits, row 0 first
    harness::SaveRun saved = harness::runSave(path, save);
    ASSERT_EQ(saved.result, FLT_SUCCESS);
    EXPECT_TRUE(saved.leftovers.empty());

    // The file sits in its folder under exactly that name, not a lossy narrow copy of it.
    fs::path folder = fs::u8path(path).parent_path();
    bool found = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        found = found || entry.path().filename().u8string() == NON_ASCII_NAME;
    }
    EXPECT_TRUE(found);

    harness::LoadRun loaded = harness::runLoad(path);
    ASSERT_EQ(loaded.result, FLT_SUCCESS);
    ASSERT_EQ(loaded.rows.size(), 2u);
    EXPECT_EQ(loaded.rows[0].bytes, "abc");
    EXPECT_EQ(loaded.rows[1].bytes, "def");
    EXPECT_TRUE(loaded.leftovers.empty());
}

// Whether the library at path is loaded in this process.
bool isLoaded(const std::string& path) {
#if defined(_WIN32)
    return GetModuleHandleW(fs::u8path(path).wstring().c_str()) != nullptr;
#else
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (module) dlclose(module);
    return module != nullptr;
#endif
}

TEST(Platform, LoaderRefusesWhatIsNoFilter) {
    struct Case {
        const char* what;
        std::string path;
        bool leftLoaded;  // the process had loaded it before (the kernel itself)
    } cases[] = {
        {"a missing file", harness::tempPath("no-such-filter.library"), false},
        {"a library without the three operations", QUORRIL_LIBRARY_PATH, true},
        {"a library without fltSave", FILTER_WITHOUT_SAVE_PATH, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quorril::FilterLibrary library{(void*)1, nullptr, nullptr, nullptr};
        std::string error;
        EXPECT_FALSE(quorril::loadFilter(c.path, &library, &error));
        EXPECT_EQ(library.module, nullptr);
        EXPECT_EQ(library.info, nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(isLoaded(c.path), c.leftLoaded);
    }
}

TEST(Platform, ProbeNumbersAreTheExportTables) {
    // kernel/quorril.def is where the import numbers are written: "  krnOpen @184 NONAME".
    std::map<std::string, int32_t> numbers;
    std::istringstream def(harness::readFile(KERNEL_EXPORT_TABLE));
    for (std::string name, at; def >> name;) {
        if (name.compare(0, 3, "krn") == 0 && def >> at && at[0] == '@') {
            numbers[name] = std::stoi(at.substr(1));
        }
    }
    const std::pair<const char*, quorril::ProbeService> probe[] = {
        {"krnOpen", quorril::ProbeOpen},       {"krnClose", quorril::ProbeClose},
        {"krnSeek", quorril::ProbeSeek},       {"krnRead", quorril::ProbeRead},
        {"krnWrite", quorril::ProbeWrite},     {"krnAlloc", quorril::ProbeAlloc},
        {"krnRealloc", quorril::ProbeRealloc}, {"krnFree", quorril::ProbeFree},
        {"krnCompare", quorril::ProbeCompare}, {"krnCopy", quorril::ProbeCopy},
        {"krnFill", quorril::ProbeFill},       {"krnPrepareBitmap", quorril::ProbePrepareBitmap},
    };
    EXPECT_EQ(numbers.size(), 12u);
    for (const auto& service : probe) {
        ASSERT_EQ(numbers.count(service.first), 1u) << service.first;
        EXPECT_EQ(numbers[service.first], (int32_t)service.second) << service.first;
    }
}

TEST(Platform, ProbeCountsOnlyCallsThatFailed) {
    std::string path = harness::tempPath("probe.bin");
    harness::writeFile(path, std::string(200, 'p'));
    int32_t handle = krnOpen(harness::platformPath(path).c_str(), KRN_ACCESS_READ, KRN_PERMIT_READ);
    ASSERT_NE(handle, -1);
    const char* same = "XTENSION";
    // The calls of a run, each giving its result (a block: whether there is one).
    auto run = [&](quorril::ProbeService service, int32_t n) {
        char buffer[80];
        krnSeek(handle, 0, KRN_SEEK_START);
        quorril::probeArm();
        if (n > 0) quorril::probeFailCall(service, n);
        std::vector<int64_t> results;
        results.push_back(krnRead(handle, buffer, 80));
        results.push_back(krnRead(handle, buffer, 0));
        results.push_back(krnRead(handle, buffer, 80));
        results.push_back(krnSeek(handle, 0, KRN_SEEK_START));
        results.push_back(krnSeek(-1, 0, KRN_SEEK_START));
        results.push_back(krnWrite(handle, buffer, 0));
        results.push_back(krnClose(-1));
        char copy[8];
        results.push_back(krnCopy(copy, same, 8));
        void* block = krnAlloc(8, 1, __LINE__, L"test");
        results.push_back(block != nullptr);
        if (block) krnFree(block, __LINE__, L"test");
        results.push_back(krnCompare(same, "XTENSION", 8));
        results.push_back(krnCompare(same, "END     ", 8));
        quorril::probeDisarm();
        return results;
    };
    const std::vector<int64_t> clean = run(quorril::ProbeAnyService, 0);
    struct Case {
        const char* what;
        quorril::ProbeService service;
        int32_t n;
        int32_t failedCall;    // the index of the call in the run that fails; -1: none
        int64_t failedResult;  // what it gives then
    } cases[] = {
        {"a read of 80 bytes", quorril::ProbeRead, 1, 0, 40},
        {"a read of 0 bytes, which has nothing to cut short", quorril::ProbeRead, 2, -1, 0},
        {"a read planned but never made", quorril::ProbeRead, 4, -1, 0},
        {"a seek", quorril::ProbeSeek, 1, 3, -1},
        {"a seek of no handle, which fails anyway", quorril::ProbeSeek, 2, -1, 0},
        {"a write of 0 bytes, which has nothing to cut short", quorril::ProbeWrite, 1, -1, 0},
        {"a close of no handle, which fails anyway", quorril::ProbeClose, 1, -1, 0},
        {"a block", quorril::ProbeAlloc, 1, 8, 0},
        {"a release, which has no failure", quorril::ProbeFree, 1, -1, 0},
        {"a copy, which has no failure", quorril::ProbeCopy, 1, -1, 0},
        {"a compare of equal bytes", quorril::ProbeCompare, 1, 9, 1},
        {"a compare of bytes that differ anyway", quorril::ProbeCompare, 2, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int64_t> results = run(c.service, c.n);
        ASSERT_EQ(results.size(), clean.size());
        for (size_t k = 0; k < results.size(); ++k) {
            EXPECT_EQ(results[k], (int32_t)k == c.failedCall ? c.failedResult : clean[k])
                << "call " << k;
        }
        bool failed = c.failedCall >= 0;
        EXPECT_EQ(quorril::probeFaultFired(), failed);
        int32_t faulted = 0;
        for (const quorril::ProbeCall& call : quorril::probeCalls()) faulted += call.faulted;
        EXPECT_EQ(faulted, failed ? 1 : 0);
    }
    // A new plan starts uncounted: one that changes nothing does not report the last one's.
    quorril::probeArm();
    quorril::probeFailCall(quorril::ProbeSeek, 1);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_START), -1);
    EXPECT_TRUE(quorril::probeFaultFired());
    quorril::probeFailCall(quorril::ProbeSeek, 5);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_START), 0);
    EXPECT_FALSE(quorril::probeFaultFired());
    quorril::probeDisarm();
    krnClose(handle);
}

}  // namespace
