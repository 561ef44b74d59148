// The hostile corpus of tests/data/hostile: every file gives the result its manifest
// documents, from fltInfo and from fltLoad of every page, with nothing left behind.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FitsBuilder.h"
#include "Harness.h"

namespace {

// One manifest line. The loads hold one item per page, and a single item for page 1 when fltInfo
// fails and pages is 0.
struct Entry {
    std::string name;
    int32_t info;
    int32_t pages;                   // 0 when fltInfo fails
    std::vector<std::string> loads;  // per page: a result code, or "stop"
    std::string why;
};

// Splits each line at white space into name, result, pages and loads, with the reason after a '#'.
// So "a.fits 1 3 1,1,stop # tall" gives 3 pages, the loads "1", "1" and "stop", and the reason
// "tall". A manifest that cannot be opened gives an empty list, which the callers' checks have to
// catch.
std::vector<Entry> manifest() {
    std::ifstream in(std::string(HOSTILE_DIR) + "/manifest.txt");
    std::vector<Entry> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Entry e;
        std::string pages, loads;
        fields >> e.name >> e.info >> pages >> loads;
        // A dash has to be caught first, since std::stoi throws on text without digits.
        e.pages = pages == "-" ? 0 : std::stoi(pages);
        std::istringstream each(loads);
        for (std::string l; std::getline(each, l, ',');) e.loads.push_back(l);
        size_t hash = line.find('#');
        // Two past the '#' skips the mark and the space after it.
        e.why = hash == std::string::npos ? "" : line.substr(hash + 2);
        entries.push_back(e);
    }
    return entries;
}

const int32_t STOP_ROW = 1000;  // the row whose callback ends a load ("stop")

// The load of one page: its documented result, every row of a complete page delivered.
void checkLoad(const std::string& path, int32_t page, const std::string& expected) {
    SCOPED_TRACE("page " + std::to_string(page));
    harness::LoadSetup setup;
    setup.page = page;
    // The stop is set for every page, not just those marked "stop", so a page with more than 1000
    // rows has to be listed as "stop" even if it is sound.
    setup.stopAtRow = STOP_ROW;
    setup.stopResult = 0;
    harness::LoadRun run = harness::runLoad(path, setup);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(run.leftovers.empty()) << run.leftovers.front();
    if (expected == "stop") {
        EXPECT_EQ(run.result, 0);
        // Row indexes start at 0, so stopping at row 1000 means 1001 rows were delivered.
        EXPECT_EQ(run.rows.size(), (size_t)STOP_ROW + 1);
        return;
    }
    EXPECT_EQ(run.result, std::stoi(expected));
    if (run.result == FLT_SUCCESS) {
        EXPECT_EQ((int32_t)run.rows.size(), run.bitmap.height);
    }
}

}  // namespace

TEST(Hostile, EveryFileGivesItsDocumentedResult) {
    std::vector<Entry> entries = manifest();
    // Without this, a missing or nearly empty manifest would let the loop below pass with little
    // or nothing tested.
    ASSERT_GT(entries.size(), 50u);
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name + ": " + e.why);
        std::string path = std::string(HOSTILE_DIR) + "/" + e.name;
        harness::InfoRun info = harness::runInfo(path, 1);
        if (e.info == FLT_SUCCESS) {
            EXPECT_EQ(info.result, e.info);
            EXPECT_TRUE(info.leftovers.empty()) << info.leftovers.front();
            // The handle belongs to the caller, so fltInfo must not close it.
            EXPECT_TRUE(info.handleStillOpen);
            EXPECT_EQ(harness::pagesReported(info.record), e.pages);
        } else {
            harness::expectRefusedCleanly(info, e.info, 1);
        }
        // A file refused by fltInfo still documents one load, that of page 1. The assertion also
        // keeps a miscounted manifest line from skipping pages unnoticed.
        ASSERT_EQ(e.loads.size(), (size_t)(e.pages ? e.pages : 1));
        for (size_t p = 0; p < e.loads.size(); ++p) checkLoad(path, (int32_t)p + 1, e.loads[p]);
    }
}

// Every file must be listed and the counts must agree, which together also rule out entries
// without a file and entries listed twice.
TEST(Hostile, ManifestNamesEveryFile) {
    std::vector<Entry> entries = manifest();
    size_t files = 0;
    for (const auto& f : std::filesystem::directory_iterator(HOSTILE_DIR)) {
        // The manifest lies in the same folder and is passed over here.
        if (f.path().extension() != ".fits") continue;
        ++files;
        std::string name = f.path().filename().string();
        bool listed = false;
        for (const Entry& e : entries) listed = listed || e.name == name;
        EXPECT_TRUE(listed) << name << " has no documented result";
    }
    EXPECT_EQ(files, entries.size());
}

// Too large to keep in the folder: 10,000 tiny extensions after a 1 x 1 primary, each a
// page, the scan ending after the last; a page asked beyond them is clamped to it.
TEST(Hostile, TenThousandTinyExtensions) {
    const int32_t extensions = 10000;
    struct Case {
        const char* name;
        void (*add)(fixture::Fits& f, int32_t i);
    } cases[] = {
        {"1 x 1, each with its data block",
         [](fixture::Fits& f, int32_t i) { fixture::imageExtension(f, 8, 1, 1, (uint32_t)i); }},
        {"0 x 0, headers only",
         [](fixture::Fits& f, int32_t) {
             f.cards({fixture::stringCard("XTENSION", "IMAGE"), fixture::intCard("BITPIX", 8),
                      fixture::intCard("NAXIS", 2), fixture::intCard("NAXIS1", 0),
                      fixture::intCard("NAXIS2", 0)});
             f.end();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Fits f;
        fixture::primaryImage(f, 8, 1, 1, true).data("\x07").fill();
        for (int32_t i = 0; i < extensions; ++i) c.add(f, i);
        std::string path = harness::tempPath("ten-thousand.fits");
        harness::writeFile(path, f.bytes);
        f.bytes.clear();
        // Asks for page 10005 of 10001, so the page number must come back as 10001, the primary
        // included.
        harness::InfoRun info = harness::runInfo(path, extensions + 5);
        EXPECT_EQ(info.result, FLT_SUCCESS);
        EXPECT_EQ(info.record.pageCount, extensions + 1);
        EXPECT_EQ(info.record.pageNumber, extensions + 1);
        EXPECT_TRUE(info.leftovers.empty()) << info.leftovers.front();
        checkLoad(path, 1, "1");
        checkLoad(path, extensions + 1, "1");
        // Both cases write to the same path, so each removes its file before the next.
        std::filesystem::remove(path);
    }
}
