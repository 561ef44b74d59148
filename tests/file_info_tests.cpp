// fltInfo: every field of the file-information record, the page clamp, and what a failure
// leaves behind.
#include <string.h>

#include <gtest/gtest.h>

#include "FitsBuilder.h"
#include "Harness.h"

using namespace fixture;
using harness::runInfo;

namespace {

std::string image(int32_t bits, int32_t width, int32_t height) {
    Fits f;
    return primaryImage(f, bits, width, height, false)
        .data(samples(bits, width, height))
        .fill()
        .bytes;
}

std::string twoExtensions() {
    Fits f;
    primaryImage(f, 16, 4, 3, true).data(samples(16, 4, 3)).fill();
    imageExtension(f, 8, 5, 2);
    imageExtension(f, 32, 6, 7);
    return f.bytes;
}

std::string write(const std::string& name, const std::string& bytes) {
    std::string path = harness::tempPath(name);
    harness::writeFile(path, bytes);
    return path;
}

}  // namespace

TEST(FileInfo, WritesEveryFieldAndNoOtherByte) {
    harness::InfoRun run = runInfo(write("fields.fits", twoExtensions()), 2, 0x7F00FF01, -123456);
    ASSERT_EQ(run.result, 1);
    FileInfoRecord expected;
    memset(&expected, harness::SENTINEL, sizeof expected);
    expected.formatCode = 295;
    expected.width = 5;
    expected.height = 2;
    expected.bitsPerPixel = 8;
    expected.imageSize = 16;  // two rows of 5 bytes, each counted as 8
    expected.rowOrder = 4;
    expected.sampleOrder = 0;
    expected.pageNumber = 2;
    expected.pageCount = 3;
    expected.infoValue1 = 0x7F00FF01;
    expected.infoValue2 = -123456;
    EXPECT_EQ(memcmp(&run.record, &expected, sizeof expected), 0);
    EXPECT_EQ(run.options.pageNumber, 2);
    EXPECT_TRUE(run.leftovers.empty());
    EXPECT_TRUE(run.handleStillOpen);
}

TEST(FileInfo, ImageSizeAndSampleOrder) {
    struct Case {
        int32_t bits, width, height;
        uint32_t imageSize;
        int32_t sampleOrder;
    } cases[] = {
        {16, 3, 5, 40, 2}, {8, 1, 1, 4, 0},  {32, 1000, 2, 8000, 1},
        {8, 0, 7, 0, 0},   {16, 7, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.width << " x " << c.height);
        harness::InfoRun run = runInfo(write("size.fits", image(c.bits, c.width, c.height)), 1);
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(run.record.imageSize, c.imageSize);
        EXPECT_EQ(run.record.sampleOrder, c.sampleOrder);
        EXPECT_EQ(run.record.rowOrder, 4);
        EXPECT_EQ(run.record.pageCount, harness::SENTINEL_WORD);
    }
}

TEST(FileInfo, HeaderWithoutBitpixOrNaxis) {
    Fits noBitpix, noNaxis;
    noBitpix
        .cards({logicalCard("SIMPLE", true), intCard("NAXIS", 2), intCard("NAXIS1", 9),
                intCard("NAXIS2", 4)})
        .end();
    noNaxis.cards({logicalCard("SIMPLE", true), intCard("BITPIX", 32)}).end();
    harness::InfoRun a = runInfo(write("nobitpix.fits", noBitpix.bytes), 1);
    ASSERT_EQ(a.result, 1);
    EXPECT_EQ(a.record.bitsPerPixel, 0);
    EXPECT_EQ(a.record.sampleOrder, 2);
    EXPECT_EQ(a.record.imageSize, 0u);
    harness::InfoRun b = runInfo(write("nonaxis.fits", noNaxis.bytes), 1);
    ASSERT_EQ(b.result, 1);
    EXPECT_EQ(b.record.width, 0);
    EXPECT_EQ(b.record.height, 0);
    EXPECT_EQ(b.record.imageSize, 0u);
}

TEST(FileInfo, PageClamp) {
    struct Case {
        const char* name;
        bool extensions;
        int32_t asked, chosen, width;
    } cases[] = {
        {"page 0", true, 0, 1, 4},
        {"page -5", true, -5, 1, 4},
        {"page 2", true, 2, 2, 5},
        {"page 3", true, 3, 3, 6},
        {"page 9", true, 9, 3, 6},
        {"single page, 3", false, 3, 1, 2},
        {"single page, -1", false, -1, 1, 2},
    };
    std::string multi = write("multi.fits", twoExtensions());
    std::string single = write("single.fits", image(8, 2, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::InfoRun run = runInfo(c.extensions ? multi : single, c.asked);
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(run.options.pageNumber, c.chosen);
        EXPECT_EQ(run.record.pageNumber, c.chosen);
        EXPECT_EQ(run.record.width, c.width);
    }
}

TEST(FileInfo, FailureLeavesRecordsAsPassed) {
    Fits minus32;
    primaryImage(minus32, 8, 2, 2, true).data("abcd").fill();
    imageExtension(minus32, 8, 2, 2);
    minus32.bytes.replace(minus32.bytes.find("BITPIX  =                    8", 2880), 30,
                          intCard("BITPIX", -32).substr(0, 30));
    std::string files[] = {std::string(100, 'z'), image(8, 2, 2).substr(0, 40), minus32.bytes};
    int32_t codes[] = {-9, -7, -27};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(codes[i]);
        harness::expectRefusedCleanly(runInfo(write("bad.fits", files[i]), 7), codes[i], 7);
    }
}

TEST(FileInfo, RefusedListEndsTheRequest) {
    // Passing the extension over would renumber every later page: page 4 would be another
    // image. The first extension is allocated, later ones reallocated.
    Fits f;
    primaryImage(f, 8, 1, 1, true).data("x").fill();
    for (int32_t i = 0; i < 4; ++i) imageExtension(f, 8, 10 + i, 1);
    std::string path = write("growth.fits", f.bytes);
    struct Case {
        const char* name;
        harness::Fault fault;
    } cases[] = {
        {"the first extension's block", {quorril::ProbeAlloc, 1}},
        {"the third extension's growth", {quorril::ProbeRealloc, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::expectRefusedCleanly(runInfo(path, 4, 0, 0, c.fault), -1, 4);
    }
}

TEST(FileInfo, ReadsThatConsumeNothing) {
    // A primary of seven cards, then three extensions of eight: the 4th read is the primary's
    // NAXIS1 card, the 16th the first card of the second extension.
    Fits f;
    primaryImage(f, 8, 1, 1, true).data("x").fill();
    for (int32_t i = 0; i < 3; ++i) imageExtension(f, 8, 10 + i, 1);
    std::string path = write("in-place.fits", f.bytes);
    harness::InfoRun clean = runInfo(path, 4);
    ASSERT_EQ(clean.record.pageCount, 4);
    struct Case {
        const char* name;
        int32_t read, times;  // the first read that fails in place, and how many do
    } cases[] = {
        // Read on, the header loop would take the cards after it from the wrong place.
        {"an axis card of the primary, once", 4, 1},
        // Passed over, the extension would cost a page; tried again, it could cost 20,000
        // calls, or never end.
        {"the first card of the second extension, 10,000 times", 16, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::InfoRun run = runInfo(
            path, 4, 0, 0, {quorril::ProbeRead, c.read, c.times, quorril::ProbeReadInPlace});
        harness::expectRefusedCleanly(run, -7, 4);
        // The reader gave up at the read that failed: after it, only the list is released.
        size_t failed = 0;
        while (failed < run.calls.size() && !run.calls[failed].faulted) ++failed;
        ASSERT_LT(failed, run.calls.size());
        for (size_t k = failed + 1; k < run.calls.size(); ++k) {
            EXPECT_EQ(run.calls[k].name, "krnFree");
        }
    }
}

TEST(FileInfo, ReadsHeaderCardsAndOneCardPerBlockOfATable) {
    // Samples are passed by seeking; a table (one header block, three of data) costs one
    // card a block; nothing is read at the end of the file.
    Fits f;
    primaryImage(f, 16, 4, 3, true).data(samples(16, 4, 3)).fill();
    tableExtension(f, 100, 60);
    imageExtension(f, 8, 5, 2);
    harness::InfoRun run = runInfo(write("reads.fits", f.bytes), 2);
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(run.record.width, 5);
    EXPECT_EQ(harness::countCalls(run.calls, "krnRead"), 7 + 4 + 8);
}

TEST(FileInfo, ReadsOnlyThroughTheKernelHandle) {
    harness::InfoRun run = runInfo(write("calls.fits", twoExtensions()), 1);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(harness::countCalls(run.calls, "krnOpen"), 0);
    EXPECT_EQ(harness::countCalls(run.calls, "krnClose"), 0);
    EXPECT_EQ(harness::countCalls(run.calls, "krnAlloc"), 1);
    EXPECT_EQ(harness::countCalls(run.calls, "krnRealloc"), 1);
    EXPECT_EQ(harness::countCalls(run.calls, "krnFree"), 1);
    // The reader grows the list in its own unit; the entry point releases it in its own.
    for (const quorril::ProbeCall& m : run.calls) {
        if (m.name == "krnAlloc" || m.name == "krnRealloc") {
            EXPECT_EQ(m.unit, L".\\Common\\Io");
        }
        if (m.name == "krnFree") {
            EXPECT_EQ(m.unit, L".\\Common\\Fit");
        }
    }
    // The first two calls measure the file and return to its start.
    ASSERT_GE(run.calls.size(), 2u);
    EXPECT_EQ(run.calls[0].name, "krnSeek");
    EXPECT_EQ(run.calls[0].args[2], 2);
    EXPECT_EQ(run.calls[1].args[1], 0);
    EXPECT_EQ(run.calls[1].args[2], 0);
}
