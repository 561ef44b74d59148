// What the stand-in kernel must do alike on every target: file names beyond ASCII reach the
// file system unchanged, the loader refuses what is no filter, and the probe knows each
// service by the import number of the kernel's export table.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "Harness.h"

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

}  // namespace
