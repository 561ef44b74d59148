// Files that astropy wrote, read through the filter: for every file of the manifest, the
// pages (or the code for the whole file) that the header reader's rules predict from
// astropy's reading, fltInfo of every page, and every row of every page against the
// stored bytes at astropy's data offset. Writes the table of file kinds for the README.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "Expected.h"
#include "Harness.h"
#include "Manifest.h"

using namespace conformance;
using harness::InfoRun;
using harness::LoadRun;
using harness::LoadSetup;

namespace {

// make_fixtures.py writes here, relative to the test's working directory, so that the
// same path serves the native and the Wine runs.
const char FIXTURES[] = "fixtures";
const char TABLE[] = "conformance-table.md";

std::string fixturePath(const std::string& name) { return std::string(FIXTURES) + "/" + name; }

// The page's data as stored in the file, up to the file's end. The CRC ties the bytes at
// astropy's data offset to the samples astropy decoded.
std::string storedData(const std::string& raw, const Unit& unit) {
    int64_t end = unit.data + unit.bytes;
    if (end > (int64_t)raw.size()) end = (int64_t)raw.size();
    std::string stored =
        unit.data < end ? raw.substr((size_t)unit.data, (size_t)(end - unit.data)) : std::string();
    EXPECT_TRUE(unit.hasCrc);
    EXPECT_EQ(crc32(stored), unit.crc)
        << "the bytes at offset " << unit.data << " are not the samples astropy read";
    return stored;
}

// A stored row as the row callback must receive it: 16-bit samples little-endian.
std::string asDelivered(std::string row, int32_t bits) {
    if (bits == 16) {
        for (size_t k = 0; k + 1 < row.size(); k += 2) std::swap(row[k], row[k + 1]);
    }
    return row;
}

// fltInfo and fltLoad both give the whole file's code, and leave the records alone.
std::string checkRefused(const std::string& path, int32_t code) {
    InfoRun info = harness::runInfo(path, 1);
    EXPECT_EQ(info.result, code);
    EXPECT_TRUE(harness::keptSentinel(info.record));
    EXPECT_EQ(info.options.pageNumber, 1);
    EXPECT_TRUE(info.leftovers.empty());
    LoadRun load = harness::runLoad(path);
    EXPECT_EQ(load.result, code);
    EXPECT_TRUE(load.rows.empty());
    EXPECT_TRUE(load.leftovers.empty());
    return "refused: " + std::to_string(info.result);
}

// fltInfo of page number (from 1): its record, as the rules give it.
InfoRun checkInfo(const std::string& path, const Expected& e, int32_t number) {
    const ExpectedPage& page = e.pages[(size_t)number - 1];
    int32_t pageCount = (int32_t)e.pages.size();
    InfoRun run = harness::runInfo(path, number);
    EXPECT_EQ(run.result, 1);
    const FileInfoRecord& r = run.record;
    EXPECT_EQ(r.formatCode, 295);
    EXPECT_EQ(r.width, page.width);
    EXPECT_EQ(r.height, page.height);
    EXPECT_EQ(r.bitsPerPixel, page.bitsPerPixel);
    int64_t rowWords = ((int64_t)page.bitsPerPixel * page.width + 31) / 32;
    EXPECT_EQ(r.imageSize, (uint32_t)(rowWords * 4 * page.height));
    EXPECT_EQ(r.rowOrder, 4);
    EXPECT_EQ(r.sampleOrder, page.bitsPerPixel == 8 ? 0 : page.bitsPerPixel == 32 ? 1 : 2);
    EXPECT_EQ(r.pageNumber, number);
    if (pageCount > 1) {
        EXPECT_EQ(r.pageCount, pageCount);
    } else {
        EXPECT_TRUE(harness::keptSentinel(r.pageCount));
    }
    EXPECT_EQ(r.infoValue1, 0x11223344);
    EXPECT_EQ(r.infoValue2, -7);
    EXPECT_EQ(run.options.pageNumber, number);
    EXPECT_TRUE(run.handleStillOpen);
    EXPECT_TRUE(run.leftovers.empty());
    return run;
}

// fltLoad of page number: every row in the file, in file order, then the load's result.
LoadRun checkLoad(const std::string& path, const std::string& raw, const ExpectedPage& page,
                  int32_t number) {
    LoadSetup setup;
    setup.page = number;
    setup.bitmapBits = page.bitsPerPixel;
    LoadRun run = harness::runLoad(path, setup);
    EXPECT_EQ(run.result, page.loadResult);
    EXPECT_EQ(run.pageNumber, number);
    EXPECT_EQ(run.bitmap.rowOrder, 4);
    EXPECT_TRUE(run.leftovers.empty());
    std::string stored = storedData(raw, *page.unit);
    EXPECT_EQ(run.rows.size(), (size_t)page.rowsInFile);
    size_t rowBytes = (size_t)page.rowBytes;
    for (size_t i = 0; i < run.rows.size() && i < (size_t)page.rowsInFile; ++i) {
        EXPECT_EQ(run.rows[i].index, (int32_t)i);
        std::string inFile = stored.substr(i * rowBytes, rowBytes);
        if (run.rows[i].bytes != asDelivered(inFile, page.bitsPerPixel)) {
            ADD_FAILURE() << "row " << i << " of page " << number << " differs";
            break;
        }
    }
    return run;
}

// A request beyond the last page gives the last one: the page count, checked first so
// that a file whose pages differ fails once rather than on every page.
bool samePageCount(const std::string& path, const Expected& e) {
    int32_t pages = (int32_t)e.pages.size();
    InfoRun run = harness::runInfo(path, pages + 1);
    if (run.result == FLT_SUCCESS && run.record.pageNumber == pages) return true;
    ADD_FAILURE() << "fltInfo gives " << run.result << " with page " << run.record.pageNumber
                  << " of a request for page " << pages + 1 << "; the rules give " << pages
                  << " pages";
    return false;
}

// Every page of a file the filter accepts: what fltInfo and fltLoad gave, for the table.
std::string checkPages(const FixtureFile& file, const std::string& path, const std::string& raw,
                       const Expected& e) {
    std::string pages, cuts;
    for (size_t k = 0; k < e.pages.size(); ++k) {
        const ExpectedPage& page = e.pages[k];
        int32_t number = (int32_t)k + 1;
        SCOPED_TRACE("page " + std::to_string(number));
        InfoRun info = checkInfo(path, e, number);
        LoadRun load = checkLoad(path, raw, page, number);
        const FileInfoRecord& r = info.record;
        pages += (k ? ", " : "") + std::to_string(r.bitsPerPixel) + "-bit " +
                 std::to_string(r.width) + "x" + std::to_string(r.height) + " (HDU " +
                 std::to_string(page.unit - &file.units[0]) + ")";
        if (load.result != FLT_SUCCESS) {
            cuts += "; page " + std::to_string(number) + " loads " +
                    std::to_string(load.rows.size()) + " of " + std::to_string(r.height) +
                    " rows, then " + std::to_string(load.result);
        }
    }
    return std::to_string(e.pages.size()) + (e.pages.size() > 1 ? " pages: " : " page: ") + pages +
           cuts;
}

std::string tableCell(std::string text) {
    for (size_t at = 0; (at = text.find('|', at)) != std::string::npos; at += 2) {
        text.replace(at, 1, "\\|");
    }
    return text;
}

}  // namespace

TEST(Conformance, EveryFileGivesWhatTheRulesPredict) {
    std::string error;
    std::vector<FixtureFile> files = readManifest(fixturePath("manifest.txt"), &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_FALSE(files.empty());

    std::ostringstream table;
    table << "| file | kind | astropy | the filter |\n|---|---|---|---|\n";
    for (const FixtureFile& file : files) {
        SCOPED_TRACE(file.name + ": " + file.kind);
        std::string path = fixturePath(file.name);
        std::string raw = harness::readFile(path);
        ASSERT_EQ((int64_t)raw.size(), file.size);
        Expected e = expectedFor(file);

        std::string filter;
        if (e.fileResult != FLT_SUCCESS) {
            filter = checkRefused(path, e.fileResult);
        } else if (samePageCount(path, e)) {
            filter = checkPages(file, path, raw, e);
        } else {
            continue;
        }
        table << "| `" << file.name << "` | " << tableCell(file.kind) << " | "
              << tableCell(file.astropy) << " | " << tableCell(filter) << " |\n";
    }
    std::ofstream(TABLE) << table.str();
    printf("%s", table.str().c_str());
}
