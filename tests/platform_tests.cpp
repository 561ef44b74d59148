// What the stand-in kernel's platform layer must do alike on every target: file names
// beyond ASCII reach the file system unchanged, and the loader refuses what is no filter.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
