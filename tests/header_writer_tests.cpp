// The header writer, byte for byte: the six cards in the FITS standard's fixed format, the
// blank fill to the block boundary, and a card write that fails.
#include <gtest/gtest.h>

#include "FitHeaderWriter.h"
#include "FitsBuilder.h"
#include "Harness.h"
#include "KrnServices.h"

namespace {

// The value right-aligned so that its last character is byte 30.
std::string fixedCard(const std::string& keyword, const std::string& value) {
    std::string k = keyword;
    k.resize(8, ' ');
    return fixture::card(k + "= " + std::string(20 - value.size(), ' ') + value);
}

std::string expectedHeader(const std::string& bits, const std::string& width,
                           const std::string& height) {
    std::string h = fixedCard("SIMPLE", "T") + fixedCard("BITPIX", bits) + fixedCard("NAXIS", "2") +
                    fixedCard("NAXIS1", width) + fixedCard("NAXIS2", height) + fixture::card("END");
    return h + std::string(2880 - h.size(), ' ');
}

struct Written {
    int32_t result;
    std::string bytes;
    int32_t writes;
};

// Writes a header with the writer itself at byte `before` of a file of `before + behind`
// bytes of 'x'; the failAt-th call of faultService fails when failAt is not 0.
Written writeHeader(int32_t width, int32_t height, int32_t bits, size_t before = 0,
                    quorril::ProbeService faultService = quorril::ProbeWrite, int32_t failAt = 0,
                    size_t behind = 0) {
    std::string path = harness::tempPath("header.fits");
    harness::writeFile(path, std::string(before + behind, 'x'));
    int32_t handle = krnOpen(harness::platformPath(path).c_str(), 2, 128);
    krnSeek(handle, (int32_t)before, 0);
    FitHeaderSpec header = {handle, width, height, bits};
    quorril::probeArm();
    if (failAt) quorril::probeFailCall(faultService, failAt);
    int32_t result = fitWriteHeader(&header);
    quorril::probeDisarm();
    int32_t writes = harness::countCalls(quorril::probeCalls(), "krnWrite");
    krnClose(handle);
    return Written{result, harness::readFile(path).substr(before), writes};
}

}  // namespace

TEST(HeaderWriter, CardsByteForByte) {
    struct Case {
        int32_t width, height, bits;
        const char *bitsText, *widthText, *heightText;
    } cases[] = {
        {640, 480, 16, "16", "640", "480"},
        {1, 1, 8, "8", "1", "1"},
        {0, 0, 32, "32", "0", "0"},
        {2147483647, 3, 24, "32", "2147483647", "3"},
        {-1, -2147483647 - 1, 0, "32", "-1", "-2147483648"},
        {7, 9, -32, "32", "7", "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bits);
        Written w = writeHeader(c.width, c.height, c.bits);
        EXPECT_EQ(w.result, 1);
        EXPECT_EQ(w.bytes, expectedHeader(c.bitsText, c.widthText, c.heightText));
    }
}

TEST(HeaderWriter, FillCountsFromTheStartOfTheFile) {
    // Six cards from byte 100 end at 580: 2300 blanks, one write each, reach 2880, also when
    // the file goes on beyond the header. From byte 2400 they end on the boundary: no blank.
    struct Case {
        size_t before, behind;
        int32_t blanks;
    } cases[] = {{100, 0, 2300}, {100, 3000, 2300}, {2400, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "at " << c.before << ", " << c.behind << " bytes behind");
        Written w = writeHeader(5, 6, 8, c.before, quorril::ProbeWrite, 0, c.behind);
        EXPECT_EQ(w.result, 1);
        EXPECT_EQ(w.writes, 6 + c.blanks);
        EXPECT_EQ(w.bytes.substr(480, c.blanks), std::string(c.blanks, ' '));
        // What stood behind the fill stays.
        EXPECT_EQ(w.bytes.substr(480 + c.blanks),
                  std::string(c.behind > 2780 ? c.behind - 2780 : 0, 'x'));
    }
}

TEST(HeaderWriter, CardWriteStoredShort) {
    // The fourth card stores half of itself: the three cards before it stay, nothing follows.
    Written w = writeHeader(640, 480, 16, 0, quorril::ProbeWrite, 4);
    EXPECT_EQ(w.result, -5);
    EXPECT_EQ(w.writes, 4);
    EXPECT_EQ(w.bytes, expectedHeader("16", "640", "480").substr(0, 3 * 80 + 40));
}

TEST(HeaderWriter, AFillThatCannotBeWrittenEndsTheHeader) {
    // Without its position, or with one blank missing, the header would not end on the block
    // boundary and every row after it would be read shifted.
    struct Case {
        const char* name;
        quorril::ProbeService service;
        int32_t failAt;
        int32_t writes;
        size_t bytes;
    } cases[] = {
        {"the position query fails", quorril::ProbeSeek, 1, 6, 480},
        {"the first blank stores nothing", quorril::ProbeWrite, 7, 7, 480},
        {"the last blank stores nothing", quorril::ProbeWrite, 6 + 2400, 6 + 2400, 2879},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Written w = writeHeader(640, 480, 16, 0, c.service, c.failAt);
        EXPECT_EQ(w.result, -5);
        EXPECT_EQ(w.writes, c.writes);
        EXPECT_EQ(w.bytes, expectedHeader("16", "640", "480").substr(0, c.bytes));
    }
}
