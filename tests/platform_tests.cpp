// What the stand-in kernel must do alike on every target: file names beyond ASCII reach the
// file system unchanged, the loader refuses what is no filter, and the probe knows each
// service by the import number of the kernel's export table and tells a planned fault that
// made a call fail from one that changed nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "Harness.h"
#include "KrnServices.h"

namespace fs = std::filesystem;

namespace {

// UTF-8 of "ñandú-Ω-星.fits": Latin, Greek and CJK letters, none of them in one ANSI page.
const std::string NON_ASCII_NAME = "\xc3\xb1" "and\xc3\xba-\xce\xa9-\xe6\x98\x9f.fits";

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

TEST(Platform, LoaderRefusesWhatIsNoFilter) {
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"a missing file", harness::tempPath("no-such-filter.library")},
        {"a library without the three operations", QUORRIL_LIBRARY_PATH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quorril::FilterLibrary library{(void*)1, nullptr, nullptr, nullptr};
        std::string error;
        EXPECT_FALSE(quorril::loadFilter(c.path, &library, &error));
        EXPECT_EQ(library.module, nullptr);
        EXPECT_EQ(library.info, nullptr);
        EXPECT_FALSE(error.empty());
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
    char buffer[80];
    const char* same = "XTENSION";
    struct Case {
        const char* what;
        quorril::ProbeService service;
        int32_t n;
        bool failed;
    } cases[] = {
        {"a read of 80 bytes", quorril::ProbeRead, 1, true},
        {"a read of 0 bytes, which has nothing to cut short", quorril::ProbeRead, 2, false},
        {"a read planned but never made", quorril::ProbeRead, 4, false},
        {"a seek", quorril::ProbeSeek, 1, true},
        {"a block", quorril::ProbeAlloc, 1, true},
        {"a release, which has no failure", quorril::ProbeFree, 1, false},
        {"a copy, which has no failure", quorril::ProbeCopy, 1, false},
        {"a compare of equal bytes", quorril::ProbeCompare, 1, true},
        {"a compare of bytes that differ anyway", quorril::ProbeCompare, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        krnSeek(handle, 0, KRN_SEEK_START);
        quorril::probeArm();
        quorril::probeFailCall(c.service, c.n);
        krnRead(handle, buffer, 80);
        krnRead(handle, buffer, 0);
        krnRead(handle, buffer, 80);
        krnSeek(handle, 0, KRN_SEEK_START);
        char copy[8];
        krnCopy(copy, same, 8);
        void* block = krnAlloc(8, 1, __LINE__, L"test");
        if (block) krnFree(block, __LINE__, L"test");
        krnCompare(same, "XTENSION", 8);
        krnCompare(same, "END     ", 8);
        quorril::probeDisarm();
        EXPECT_EQ(quorril::probeFaultFired(), c.failed);
        int32_t faulted = 0;
        for (const quorril::ProbeCall& call : quorril::probeCalls()) faulted += call.faulted;
        EXPECT_EQ(faulted, c.failed ? 1 : 0);
    }
    krnClose(handle);
}

}  // namespace
