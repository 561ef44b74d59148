// fltLoad: the checks of the request, the rows and their flags, the page chosen, the
// callback's word, and what every exit releases.
#include <gtest/gtest.h>

#include "FitsBuilder.h"
#include "Harness.h"

using namespace fixture;
using harness::LoadRun;
using harness::LoadSetup;
using harness::runLoad;

namespace {

// Returns the path so that a file can be written inside the call that loads it.
std::string write(const std::string& name, const std::string& bytes) {
    std::string path = harness::tempPath(name);
    harness::writeFile(path, bytes);
    return path;
}

// A file with one image and no extensions. The data goes in as given, so the caller must supply
// bits / 8 * width * height bytes for a complete image.
std::string imageFile(int32_t bits, int32_t width, int32_t height, const std::string& data) {
    Fits f;
    return primaryImage(f, bits, width, height, false).data(data).fill().bytes;
}

// A primary 16-bit image and two extensions of 8 and 32 bits.
std::string multiPage() {
    // The pages differ in depth, size and seed, so a load that picks the wrong page cannot give
    // matching rows.
    Fits f;
    primaryImage(f, 16, 4, 3, true).data(samples(16, 4, 3, 1)).fill();
    imageExtension(f, 8, 5, 2, 2);
    imageExtension(f, 32, 3, 4, 3);
    return f.bytes;
}

// The stored bytes of row r of a width x height image of samples(), as delivered: 16-bit
// samples with their bytes exchanged.
std::string deliveredRow(int32_t bits, int32_t width, int32_t height, uint32_t seed, int32_t r) {
    int32_t rowBytes = bits / 8 * width;
    // Rows lie one after another without padding: for 16 bits and width 4 a row is 8 bytes, and
    // row 2 starts at byte 16.
    std::string row = samples(bits, width, height, seed).substr((size_t)r * rowBytes, rowBytes);
    if (bits == 16) {
        // Only 16-bit samples are exchanged, so 01 FF becomes FF 01; 8-bit and 32-bit rows are
        // expected exactly as stored.
        for (size_t k = 0; k + 1 < row.size(); k += 2) std::swap(row[k], row[k + 1]);
    }
    return row;
}

void expectClean(const LoadRun& run) {
    EXPECT_TRUE(run.leftovers.empty()) << run.leftovers.front();
}

}  // namespace

// Requests that fail before any page is chosen. The case with two faults fixes the order of the
// checks: the depth is refused with -27 before the missing name could give -8.
TEST(Load, RequestChecks) {
    std::string good = write("good.fits", imageFile(8, 2, 2, "abcd"));
    std::string notFits = write("notfits.fits", std::string(3000, 'q'));
    struct Case {
        const char* name;
        std::string path;
        LoadSetup setup;
        int32_t result;
        bool opens;
    };
    LoadSetup bits24, nullName, nullName24, plain;
    bits24.bitmapBits = 24;
    nullName.nullName = true;
    nullName24.nullName = true;
    nullName24.bitmapBits = 24;
    Case cases[] = {
        {"24-bit bitmap", good, bits24, -27, false},
        {"24-bit bitmap and no name", good, nullName24, -27, false},
        {"no file name", good, nullName, -8, false},
        {"missing file", harness::tempPath("does-not-exist.fits"), plain, -10, true},
        {"not a FITS file", notFits, plain, -9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadRun run = runLoad(c.path, c.setup);
        EXPECT_EQ(run.result, c.result);
        // A bad request must be refused without touching the file, while a missing file or one
        // that is not FITS is found out only by a single attempt to open it.
        EXPECT_EQ(harness::countCalls(run.calls, "krnOpen"), c.opens ? 1 : 0);
        EXPECT_TRUE(run.rows.empty());
        EXPECT_EQ(run.bitmap.rowOrder,
                  harness::SENTINEL_WORD);  // untouched before the page is known
        expectClean(run);
    }
}

// Every row carries 3, the first adds 4, and the row at index bitmap height - 1 adds 8, so a
// single row has 3 + 4 + 8 = 15. The last-row flag follows the bitmap, not the page: with a bitmap
// of 5 rows for a page of 3 it never appears, and with 2 rows for a page of 4 it falls on row 1
// while rows 2 and 3 still arrive with plain 3.
TEST(Load, RowFlagsFollowTheBitmapHeight) {
    std::string three = write("three.fits", imageFile(8, 2, 3, "abcdef"));
    std::string four = write("four.fits", imageFile(8, 1, 4, "wxyz"));
    std::string one = write("one.fits", imageFile(8, 1, 1, "z"));
    struct Case {
        const char* name;
        std::string path;
        int32_t bitmapHeight;
        std::vector<int32_t> flags;
    } cases[] = {
        {"equal height", three, 3, {7, 3, 11}},
        {"one row", one, 1, {15}},
        {"bitmap taller than the page", three, 5, {7, 3, 3}},
        {"bitmap shorter than the page", four, 2, {7, 11, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadSetup setup;
        setup.bitmapHeight = c.bitmapHeight;
        LoadRun run = runLoad(c.path, setup);
        EXPECT_EQ(run.result, 1);
        std::vector<int32_t> flags;
        for (size_t i = 0; i < run.rows.size(); ++i) {
            flags.push_back(run.rows[i].flags);
            // Rows must come in file order, from 0 and without gaps.
            EXPECT_EQ(run.rows[i].index, (int32_t)i);
        }
        EXPECT_EQ(flags, c.flags);
        for (const quorril::ProbeCall& row : run.calls) {
            if (row.name == "row") {
                EXPECT_EQ(row.args[2], 1);  // one row per callback
            }
        }
        expectClean(run);
    }
}

// The load hands back the callback's value unchanged. The 2 matters because it is positive yet
// still ends the load, so going on cannot depend on the sign or on being nonzero.
TEST(Load, CallbackResultEndsTheLoad) {
    std::string path = write("ten.fits", imageFile(8, 3, 10, samples(8, 3, 10)));
    for (int32_t stop : {0, 2, -5}) {
        SCOPED_TRACE(stop);
        LoadSetup setup;
        setup.stopAtRow = 2;
        setup.stopResult = stop;
        LoadRun run = runLoad(path, setup);
        EXPECT_EQ(run.result, stop);
        // Rows 0, 1 and 2 were delivered; the row that stops the load counts too.
        EXPECT_EQ(run.rows.size(), 3u);
        expectClean(run);
    }
}

// Pairs the stored bytes with those the callback must see, and with the sample order that tells
// the kernel how to read them: exchanged 16-bit samples go with 2, untouched 32-bit ones with 1
// and single bytes with 0. The strings are given their lengths because they contain zero bytes,
// which would otherwise end them early.
TEST(Load, SamplesReachTheCallbackInKernelOrder) {
    struct Case {
        int32_t bits, width;
        std::string stored, delivered;
        int32_t sampleOrder;
    } cases[] = {
        {16, 3, std::string("\x01\xFF\x00\x80\xFF\xFE", 6),
         std::string("\xFF\x01\x80\x00\xFE\xFF", 6), 2},
        {32, 1, std::string("\x00\x00\x01\x00", 4), std::string("\x00\x00\x01\x00", 4), 1},
        {8, 4, std::string("\x00\x7F\x80\xFF", 4), std::string("\x00\x7F\x80\xFF", 4), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        LoadRun run = runLoad(write("samples.fits", imageFile(c.bits, c.width, 1, c.stored)));
        ASSERT_EQ(run.result, 1);
        ASSERT_EQ(run.rows.size(), 1u);
        EXPECT_EQ(run.rows[0].bytes, c.delivered);
        // The row order is the same at every depth; only the sample order changes.
        EXPECT_EQ(run.bitmap.rowOrder, 4);
        EXPECT_EQ(run.bitmap.sampleOrder, c.sampleOrder);
        expectClean(run);
    }
}

// Pages outside the file are clamped, not refused: 7 gives the last page, 3, and 0 gives page 1.
// The chosen number must be written back to the request.
TEST(Load, PagesOfAMultiPageFile) {
    std::string path = write("multi.fits", multiPage());
    struct Case {
        int32_t asked, chosen, bits, width, height;
        uint32_t seed;
    } cases[] = {
        {1, 1, 16, 4, 3, 1}, {2, 2, 8, 5, 2, 2},  {3, 3, 32, 3, 4, 3},
        {7, 3, 32, 3, 4, 3}, {0, 1, 16, 4, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        LoadSetup setup;
        setup.page = c.asked;
        LoadRun run = runLoad(path, setup);
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(run.pageNumber, c.chosen);
        ASSERT_EQ(run.rows.size(), (size_t)c.height);
        for (int32_t r = 0; r < c.height; ++r) {
            EXPECT_EQ(run.rows[r].bytes, deliveredRow(c.bits, c.width, c.height, c.seed, r))
                << "row " << r;
        }
        int32_t open = harness::firstCall(run.calls, "krnOpen");
        // Stops here if the file was never opened, since a negative position must not be used as
        // an index below.
        ASSERT_GE(open, 0);
        EXPECT_EQ(run.calls[open].args[0], 0);    // read only
        EXPECT_EQ(run.calls[open].args[1], 256);  // permission to read
        // The extension list is the reader's block; the row buffer and every release are
        // the entry point's.
        for (const quorril::ProbeCall& m : run.calls) {
            // The extension list is told from the row buffer by being reallocated or by a second
            // argument of 16. Frees fall on the other side, so they must all name the entry
            // point's unit, even the one for the list.
            bool list = m.name == "krnRealloc" || (m.name == "krnAlloc" && m.args[1] == 16);
            if (m.name == "krnAlloc" || m.name == "krnRealloc" || m.name == "krnFree") {
                EXPECT_EQ(m.unit, list ? L".\\Common\\Io" : L".\\Common\\Fit") << m.name;
            }
        }
        expectClean(run);
    }
}

TEST(Load, BitmapDepthDoesNotChangeTheRows) {
    // An 8-bit bitmap for a 16-bit page gets 16-bit rows, sample order 2, and no preparation.
    std::string path = write("sixteen.fits", imageFile(16, 3, 2, samples(16, 3, 2)));
    LoadSetup setup;
    // Unlike the 24 bits refused in RequestChecks, 8 is an accepted depth, so the mismatch with
    // the page gets as far as the rows.
    setup.bitmapBits = 8;
    LoadRun run = runLoad(path, setup);
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(run.rows.size(), 2u);
    // The file was made with the default seed of samples(), which the seed 1 passed here has to
    // match.
    EXPECT_EQ(run.rows[1].bytes, deliveredRow(16, 3, 2, 1, 1));
    EXPECT_EQ(run.bitmap.sampleOrder, 2);
    EXPECT_EQ(harness::countCalls(run.calls, "krnPrepareBitmap"), 0);
}

// Page 2 is the only 8-bit page that multiPage() builds, so it alone may lead to the call.
TEST(Load, PrepareBitmapOnlyForEightBitPages) {
    std::string path = write("multi.fits", multiPage());
    for (int32_t page : {1, 2, 3}) {
        SCOPED_TRACE(page);
        LoadSetup setup;
        setup.page = page;
        LoadRun run = runLoad(path, setup);
        ASSERT_EQ(run.result, 1);
        int32_t prepared = harness::countCalls(run.calls, "krnPrepareBitmap");
        EXPECT_EQ(prepared, page == 2 ? 1 : 0);
        if (page != 2) continue;
        int32_t at = harness::firstCall(run.calls, "krnPrepareBitmap");
        // The bitmap has to be prepared before the first row reaches the callback.
        EXPECT_LT(at, harness::firstCall(run.calls, "row"));
        // It saw the row order and sample order already set (logged as its arguments).
        EXPECT_EQ(run.calls[at].args[0], 4);
        EXPECT_EQ(run.calls[at].args[1], 0);
    }
}

// Holds the load to a single buffer reused for all rows, with one read for each row and the
// releases in a fixed order.
TEST(Load, OneBufferOneReadPerRowThenReleaseInOrder) {
    LoadRun run = runLoad(write("ten.fits", imageFile(16, 5, 10, samples(16, 5, 10))));
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(harness::countCalls(run.calls, "krnAlloc"), 1);
    int32_t rowReads = 0;
    // A row is 16 / 8 * 5 = 10 bytes, so reads of that length are counted as row reads and those
    // of other lengths are left out.
    for (const quorril::ProbeCall& c : run.calls)
        rowReads += c.name == "krnRead" && c.args[1] == 10;
    EXPECT_EQ(rowReads, 10);
    // The row buffer goes before the file is closed, and the close is the last call.
    EXPECT_LT(harness::firstCall(run.calls, "krnFree"), harness::firstCall(run.calls, "krnClose"));
    EXPECT_EQ(run.calls.back().name, "krnClose");
    expectClean(run);
}

// A page without rows is a success, not an error, and still goes through the usual allocation and
// release of the row buffer.
TEST(Load, HeightZeroGivesNoRows) {
    LoadRun run = runLoad(write("flat.fits", imageFile(8, 6, 0, "")));
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.rows.empty());
    EXPECT_EQ(harness::countCalls(run.calls, "krnAlloc"), 1);
    EXPECT_EQ(harness::countCalls(run.calls, "krnFree"), 1);
    expectClean(run);
}

TEST(Load, FileCutInsideTheData) {
    std::string data = samples(8, 4, 5);
    Fits f;
    // Leaves 4 * 3 + 2 = 14 bytes, three whole rows and half of the fourth. There is no fill()
    // here, since padding would supply the missing bytes and hide the cut.
    primaryImage(f, 8, 4, 5, false).data(data.substr(0, 4 * 3 + 2));
    LoadSetup setup;
    setup.bitmapHeight = 5;
    LoadRun run = runLoad(write("cut.fits", f.bytes), setup);
    EXPECT_EQ(run.result, -7);
    // The whole rows are delivered before the short read ends the load with -7; the partial row is
    // never handed over.
    EXPECT_EQ(run.rows.size(), 3u);
    expectClean(run);
}

// The unsupported depth is on page 3, yet pages 1 and 2 are refused as well, so all extensions
// must be checked before a page is delivered. A reader that stopped scanning at the requested page
// would fail here.
TEST(Load, BadExtensionDepthRefusesEveryPage) {
    Fits f;
    primaryImage(f, 8, 2, 2, true).data("abcd").fill();
    imageExtension(f, 8, 2, 2);
    imageExtension(f, -32, 2, 2);
    std::string path = write("float.fits", f.bytes);
    for (int32_t page : {1, 2}) {
        LoadSetup setup;
        setup.page = page;
        setup.bitmapHeight = 2;
        LoadRun run = runLoad(path, setup);
        EXPECT_EQ(run.result, -27);
        EXPECT_TRUE(run.rows.empty());
        // After a refusal the request keeps the page number that was asked for.
        EXPECT_EQ(run.pageNumber, page);
        expectClean(run);
    }
}

// A row of 2000000000 samples at 2 bytes each needs 4000000000 bytes, more than a signed 32-bit
// integer can hold (2147483647). The size must be refused with -11 before a buffer is allocated,
// and the untouched row order shows that the bitmap was not yet written.
TEST(Load, OversizedPrimaryIsRefusedBeforeTheBitmapIsTouched) {
    Fits f;
    f.cards({logicalCard("SIMPLE", true), intCard("BITPIX", 16), intCard("NAXIS", 2),
             intCard("NAXIS1", 2000000000), intCard("NAXIS2", 1)})
        .end()
        .data("xx");
    LoadSetup setup;
    setup.bitmapHeight = 1;
    LoadRun run = runLoad(write("wide.fits", f.bytes), setup);
    EXPECT_EQ(run.result, -11);
    EXPECT_EQ(run.bitmap.rowOrder, harness::SENTINEL_WORD);
    EXPECT_EQ(harness::countCalls(run.calls, "krnAlloc"), 0);
    expectClean(run);
}
