// fltSave with a kernel of the test's own: the order of the exchange, the flag bits, the
// row order, the swap in the kernel's buffer, every failure, and round trips through the
// filter's own reading.
#include <gtest/gtest.h>

#include "FitsBuilder.h"
#include "Harness.h"

using harness::runSave;
using harness::SaveRun;
using harness::SaveSetup;

namespace {

// Removes whatever an earlier run left at the path, so a later check for the file tells what this
// run did. A path with no file is fine, as the result of the removal is not looked at.
std::string freshPath(const std::string& name) {
    std::string path = harness::tempPath(name);
    std::remove(path.c_str());
    return path;
}

// The names of the kernel calls and callbacks, in order, with runs of fill writes and
// cards folded: what a reader of the log sees of the exchange.
std::vector<std::string> sequence(const SaveRun& run) {
    std::vector<std::string> out;
    for (const quorril::ProbeCall& c : run.calls) {
        // Dropped before the folding below, so a fill or copy between two equal writes does not
        // split their run.
        if (c.name == "krnFill" || c.name == "krnCopy") continue;
        // A write carries its byte count in its name, so only neighbouring writes of the same size
        // fold together.
        std::string name = c.name == "krnWrite" ? "krnWrite " + std::to_string(c.args[1]) : c.name;
        // Three writes of 80 go like this: the first is pushed as "krnWrite 80", the second turns
        // that entry into "krnWrite 80 ...", and the third, with any after it, stops here. Without
        // this test the third would start a new entry, since the folded name no longer equals the
        // plain one.
        if (!out.empty() && out.back() == name + " ...") continue;
        if (!out.empty() && out.back() == name) {
            out.back() += " ...";
            continue;
        }
        out.push_back(name);
    }
    return out;
}

// Holds for refused and failed saves as much as for good ones: SaveEnd comes exactly once whatever
// the result. The message reads front() only when the check has failed, so never from an empty
// list.
void expectClean(const SaveRun& run) {
    EXPECT_TRUE(run.leftovers.empty()) << run.leftovers.front();
    EXPECT_EQ(run.saveEndCalls, 1);
}

}  // namespace

TEST(Save, ExchangeInOrder) {
    SaveSetup setup;  // 3 x 2, 8 bits, row order 4
    SaveRun run = runSave(freshPath("order.fits"), setup);
    ASSERT_EQ(run.result, 1);
    // The header is a run of 80-byte cards followed by single blanks up to 2880 bytes. The data
    // are two rows of 3 bytes, so one write of 2880 - 6 = 2874 completes the block. SaveEnd comes
    // before the file is closed.
    std::vector<std::string> expected = {
        "SaveBegin",      "krnOpen",    "krnSeek",    "krnWrite 80 ...", "krnSeek",
        "krnWrite 1 ...", "SaveGetRow", "krnWrite 3", "SaveGetRow",      "krnWrite 3",
        "krnWrite 2874",  "SaveEnd",    "krnClose",
    };
    EXPECT_EQ(sequence(run), expected);
    int32_t open = harness::firstCall(run.calls, "krnOpen");
    EXPECT_EQ(run.calls[open].args[0], 770);  // read and write, create, truncate
    EXPECT_EQ(run.calls[open].args[1], 128);
    expectClean(run);
}

TEST(Save, FlagBitsAndTheFlagsWrittenBack) {
    struct Case {
        // The flags depend on the depth: 24 bits gives SaveBegin the same 0x1010 as 32 bits, and
        // is turned down with -27 only after SaveBegin has been called. The last case has a good
        // depth but a SaveBegin that gives 0, which becomes the result.
        int32_t bits, beginResult, seenByBegin, result;
    } cases[] = {
        {8, 1, 0x10, 1},      {16, 1, 0x4010, 1}, {32, 1, 0x1010, 1},
        {24, 1, 0x1010, -27}, {16, 0, 0x4010, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        SaveSetup setup;
        setup.bitsPerPixel = c.bits;
        setup.beginResult = c.beginResult;
        // Unlike every value in seenByBegin, so finding it in the request and in the row calls
        // proves that SaveBegin's own flags were carried on, not the ones it was given.
        setup.flagsFromBegin = 0x777;
        std::string path = freshPath("flags.fits");
        SaveRun run = runSave(path, setup);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.flagsSeenByBegin, c.seenByBegin);
        EXPECT_EQ(run.bitsSeenByBegin, c.bits);
        EXPECT_EQ(run.requestFlags, 0x777);
        EXPECT_EQ(harness::fileExists(path), c.result == 1);
        // SaveBegin's sixth argument and SaveGetRow's fifth are the constant 1; every row is
        // asked for with the flags as SaveBegin left them.
        for (const quorril::ProbeCall& call : run.calls) {
            if (call.name == "SaveBegin") {
                EXPECT_EQ(call.args[2], 1);
            }
            if (call.name != "SaveGetRow") continue;
            EXPECT_EQ(call.args[1], 0x777);
            EXPECT_EQ(call.args[2], 1);
        }
        EXPECT_EQ((int32_t)run.rowsAsked.size(), c.result == 1 ? 2 : 0);
        expectClean(run);
    }
}

TEST(Save, RowOrderAndFileLayout) {
    // Row order 4 asks for the rows from 0 upwards; 1 and 0 both ask from the last row down. The
    // file holds rows in the order asked, so with 1 or 0 "ghi" comes first.
    for (int32_t rowOrder : {4, 1, 0}) {
        SCOPED_TRACE(rowOrder);
        SaveSetup setup;
        setup.height = 3;
        setup.rowOrder = rowOrder;
        setup.rows = {"abc", "def", "ghi"};
        std::string path = freshPath("rows.fits");
        SaveRun run = runSave(path, setup);
        ASSERT_EQ(run.result, 1);
        std::vector<int32_t> asked =
            rowOrder == 4 ? std::vector<int32_t>{0, 1, 2} : std::vector<int32_t>{2, 1, 0};
        EXPECT_EQ(run.rowsAsked, asked);
        std::string file = harness::readFile(path);
        // One header block and one data block: the 9 bytes of samples start at 2880, and zeros
        // fill the rest from 2889.
        ASSERT_EQ(file.size(), 5760u);
        EXPECT_EQ(file.substr(2880, 9), rowOrder == 4 ? "abcdefghi" : "ghidefabc");
        EXPECT_EQ(file.substr(2889), std::string(5760 - 2889, '\0'));
        expectClean(run);
    }
}

TEST(Save, SwapsSixteenBitSamplesInTheKernelBuffer) {
    struct Case {
        // Each case delivers one row of four bytes, whatever the depth. Only at 16 bits are the
        // bytes of each pair exchanged; 32-bit and 8-bit samples are stored as delivered.
        int32_t bits, width;
        std::string delivered, stored;
    } cases[] = {
        {16, 2, "\x01\x02\x03\x04", "\x02\x01\x04\x03"},
        {32, 1, "\x01\x02\x03\x04", "\x01\x02\x03\x04"},
        {8, 4, "\x01\x02\x03\x04", "\x01\x02\x03\x04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        SaveSetup setup;
        setup.bitsPerPixel = c.bits;
        setup.width = c.width;
        setup.height = 1;
        setup.rows = {c.delivered};
        std::string path = freshPath("swap.fits");
        SaveRun run = runSave(path, setup);
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(harness::readFile(path).substr(2880, 4), c.stored);
        ASSERT_EQ(run.buffersAfter.size(), 1u);
        // The row buffer itself holds the swapped bytes afterwards: the swap is done in place and
        // not undone after the write.
        EXPECT_EQ(run.buffersAfter[0], c.stored);
        expectClean(run);
    }
}

TEST(Save, EmptyImagesAreOneBlock) {
    struct Case {
        // With no rows nothing is asked for, but rows of zero width are still asked for one by
        // one. Either way there are no data bytes, so no second block is filled.
        int32_t width, height, rowsAsked;
    } cases[] = {{5, 0, 0}, {0, 4, 4}};
    for (const Case& c : cases) {
        SaveSetup setup;
        setup.width = c.width;
        setup.height = c.height;
        std::string path = freshPath("empty.fits");
        SaveRun run = runSave(path, setup);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ((int32_t)run.rowsAsked.size(), c.rowsAsked);
        EXPECT_EQ(harness::readFile(path).size(), 2880u);
        expectClean(run);
    }
}

TEST(Save, Failures) {
    struct Case {
        const char* name;
        SaveSetup setup;
        int32_t result;
        bool fileLeft;
        size_t fileSize;  // when a file is left
        int32_t rowsAsked;
    };
    std::vector<Case> cases;
    // Each case starts from the default setup with four rows, 12 data bytes in all, and changes
    // only what its failure needs.
    auto add = [&](const char* name, int32_t result, bool fileLeft, size_t size, int32_t rowsAsked,
                   auto change) {
        SaveSetup s;
        s.height = 4;
        change(s);
        cases.push_back(Case{name, s, result, fileLeft, size, rowsAsked});
    };
    add("SaveBegin fails with 0", 0, false, 0, 0, [](SaveSetup& s) { s.beginResult = 0; });
    add("SaveBegin fails with -3", -3, false, 0, 0, [](SaveSetup& s) { s.beginResult = -3; });
    // Contrast with SaveGetRow below, where 2 is a failure: here the save goes on and its result
    // is 1, not the 2 that SaveBegin gave.
    add("SaveBegin's 2 is success", 1, true, 5760, 4, [](SaveSetup& s) { s.beginResult = 2; });
    add("depth 24", -27, false, 0, 0, [](SaveSetup& s) { s.bitsPerPixel = 24; });
    add("file cannot be created", -14, false, 0, 0, [](SaveSetup& s) {
        s.faultService = quorril::ProbeOpen;
        s.failAt = 1;
    });
    // Two rows of 3 bytes are stored before the failure, so 2880 + 6 = 2886 bytes remain without
    // any fill. The failing request counts among the three asked.
    add("third row fails with 0", 0, true, 2886, 3, [](SaveSetup& s) { s.failRow = 2; });
    add("third row fails with 2", 2, true, 2886, 3, [](SaveSetup& s) {
        s.failRow = 2;
        s.getRowResult = 2;
    });
    // A planned write failure stores half of the bytes: 40 of the first card's 80.
    add("a card stored short", -5, true, 40, 0, [](SaveSetup& s) {
        s.faultService = quorril::ProbeWrite;
        s.failAt = 1;
    });
    // Six cards and 2400 blanks come first: write 2408 is the second row.
    add("a row stored short", -5, true, 2880 + 3 + 1, 2, [](SaveSetup& s) {
        s.faultService = quorril::ProbeWrite;
        // 6 + 2400 + 2 = 2408. The first row is stored whole and the second gives 1 byte, half of
        // 3 rounded down. A change in the number of cards or in how the blanks are written moves
        // this count and the one below.
        s.failAt = 2408;
    });
    // Writes 2407 to 2410 are the four rows and 2411 is the fill, a single write of 2880 - 12 =
    // 2868 bytes, of which half, 1434, is stored.
    add("the data fill stored short", -5, true, 2880 + 12 + 1434, 4, [](SaveSetup& s) {
        s.faultService = quorril::ProbeWrite;
        s.failAt = 2411;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = freshPath("fail.fits");
        SaveRun run = runSave(path, c.setup);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ((int32_t)run.rowsAsked.size(), c.rowsAsked);
        EXPECT_EQ(harness::fileExists(path), c.fileLeft);
        if (c.fileLeft) {
            EXPECT_EQ(harness::readFile(path).size(), c.fileSize);
            // Compared only where a file was left, since only then was there a handle to close.
            EXPECT_LT(harness::firstCall(run.calls, "SaveEnd"),
                      harness::firstCall(run.calls, "krnClose"));
        }
        expectClean(run);
    }
}

TEST(Save, RefusesABitmapThatWouldNotReadBack) {
    // Each size of the reader's rule just past its limit, with the data after the one-block
    // header: the bitmap is refused before a file exists, and no row is asked for.
    struct Case {
        const char* name;
        // Height 0 in the two width cases leaves the row width as the only limit passed. In the
        // fifth, a 1-byte row takes a 4-byte word, and 4 x 536870912 is 2^31. In the last the
        // image alone fits, 4 x 536870192 = 2147480768 bytes, but the 2880 of the header bring the
        // end to exactly 2^31.
        int32_t bits, width, height;
    } cases[] = {
        {"negative width", 8, -1, 1},
        {"negative height", 8, 1, -1},
        {"bits x width is 2^31", 32, 67108864, 0},
        {"8-bit width of 300,000,000", 8, 300000000, 0},
        {"image size (rows in 32-bit words) is 2^31", 8, 1, 536870912},
        {"the data end at 2^31", 8, 4, 536870192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveSetup setup;
        setup.bitsPerPixel = c.bits;
        setup.width = c.width;
        setup.height = c.height;
        setup.rows = {std::string()};  // never asked for
        std::string path = freshPath("refused.fits");
        SaveRun run = runSave(path, setup);
        EXPECT_EQ(run.result, -11);
        EXPECT_TRUE(run.rowsAsked.empty());
        EXPECT_EQ(harness::countCalls(run.calls, "krnOpen"), 0);
        EXPECT_FALSE(harness::fileExists(path));
        expectClean(run);
    }
}

TEST(Save, TheWidestRowThatFitsReadsBack) {
    // 8 x 268,435,455 bits is the last row width below 2^31: with no rows it saves, and the
    // reader takes the file as the same page.
    SaveSetup setup;
    // 8 x 268435455 = 2147483640; one more sample would make it 2^31.
    setup.width = 268435455;
    setup.height = 0;
    std::string path = freshPath("widest.fits");
    SaveRun run = runSave(path, setup);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(harness::readFile(path).size(), 2880u);
    harness::InfoRun info = harness::runInfo(path, 1);
    ASSERT_EQ(info.result, 1);
    EXPECT_EQ(info.record.width, 268435455);
    EXPECT_EQ(info.record.height, 0);
    harness::LoadRun loaded = harness::runLoad(path);
    EXPECT_EQ(loaded.result, 1);
    EXPECT_TRUE(loaded.rows.empty());
    expectClean(run);
}

TEST(Save, TruncatesALongerFile) {
    std::string path = freshPath("old.fits");
    // Longer than the 5760 bytes of the new file, so without truncation a tail of '#' would remain
    // past its end.
    harness::writeFile(path, std::string(10000, '#'));
    SaveRun run = runSave(path, SaveSetup());
    ASSERT_EQ(run.result, 1);
    std::string file = harness::readFile(path);
    EXPECT_EQ(file.size(), 5760u);
    EXPECT_EQ(file.find('#'), std::string::npos);
}

TEST(Save, RoundTripsThroughTheFilter) {
    for (int32_t bits : {8, 16, 32}) {
        for (int32_t rowOrder : {4, 2}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, row order " << rowOrder);
            SaveSetup setup;
            setup.bitsPerPixel = bits;
            setup.width = 7;
            setup.height = 5;
            setup.rowOrder = rowOrder;
            for (int32_t r = 0; r < setup.height; ++r) {
                // The last argument differs from row to row, 100 to 104, to tell the rows apart
                // when their order is checked.
                setup.rows.push_back(fixture::samples(bits, 7, 1, 100 + (uint32_t)r));
            }
            std::string path = freshPath("trip.fits");
            ASSERT_EQ(runSave(path, setup).result, 1);

            harness::InfoRun info = harness::runInfo(path, 1);
            ASSERT_EQ(info.result, 1);
            EXPECT_EQ(info.record.width, 7);
            EXPECT_EQ(info.record.height, 5);
            EXPECT_EQ(info.record.bitsPerPixel, bits);
            // A file with a single image leaves the page count as it was before the call.
            EXPECT_EQ(info.record.pageCount, harness::SENTINEL_WORD);

            harness::LoadSetup load;
            load.bitmapBits = bits;
            harness::LoadRun loaded = harness::runLoad(path, load);
            ASSERT_EQ(loaded.result, 1);
            ASSERT_EQ(loaded.rows.size(), 5u);
            for (int32_t r = 0; r < 5; ++r) {
                // Loading gives the rows in file order. With row order 2 the save asked from the
                // last row down, so loaded row 0 is delivered row 4. At 16 bits equal bytes also
                // show that reading undoes the swap made on saving.
                int32_t from = rowOrder == 4 ? r : 4 - r;
                EXPECT_EQ(loaded.rows[r].bytes, setup.rows[from]) << "row " << r;
            }
        }
    }
}
