// A deterministic mini-fuzz: small fixtures with every header byte flipped and cut at every
// length (or at every card, where a file is larger), each run checked for what the filter
// promises whatever the input: a result from its tables, the records untouched on failure,
// every row of a described page, and nothing left in the kernel's ledgers.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "FitsBuilder.h"
#include "Harness.h"

using namespace fixture;

namespace {

const int32_t STOP_ROW = 64;  // a kernel's patience with a page of many empty rows

struct Tally {
    int32_t runs = 0;
    int32_t described = 0;  // fltInfo gave 1
};

// fltInfo, then fltLoad of every page that it reports; failures are added to the test.
void checkFile(const std::string& path, const std::string& what, Tally* tally) {
    SCOPED_TRACE(what);
    tally->runs++;
    harness::InfoRun info = harness::runInfo(path, 1);
    ASSERT_TRUE(oracle::isReaderResult(info.result)) << info.result;
    ASSERT_TRUE(info.leftovers.empty()) << info.leftovers.front();
    ASSERT_TRUE(info.handleStillOpen);
    if (info.result != FLT_SUCCESS) {
        ASSERT_TRUE(harness::keptSentinel(info.record));
        ASSERT_EQ(info.options.pageNumber, 1);
        return;
    }
    tally->described++;
    int32_t pages = harness::pagesReported(info.record);
    ASSERT_GE(pages, 1);
    for (int32_t page = 1; page <= pages; ++page) {
        harness::LoadSetup setup;
        setup.page = page;
        setup.stopAtRow = STOP_ROW;
        harness::LoadRun run = harness::runLoad(path, setup);
        ASSERT_TRUE(run.leftovers.empty()) << run.leftovers.front();
        ASSERT_EQ(run.pageNumber, page);
        // A described page loads whole, stops at the kernel's word, or ends at missing data.
        if (run.result == FLT_SUCCESS) {
            ASSERT_EQ((int32_t)run.rows.size(), run.bitmap.height);
        } else if (run.result == 0) {
            ASSERT_EQ(run.rows.size(), (size_t)STOP_ROW + 1);
        } else {
            ASSERT_TRUE(run.result == -7 || run.result == -1) << run.result;
            ASSERT_LT((int32_t)run.rows.size(), run.bitmap.height > 0 ? run.bitmap.height : 1);
        }
    }
}

// A primary 8-bit 3 x 2 image: two blocks, small enough to cut at every length.
std::string smallImage() {
    Fits f;
    return primaryImage(f, 8, 3, 2, false).data(samples(8, 3, 2)).fill().bytes;
}

// Three pages (8, 16 and 32 bits) and a table between them: eight blocks.
std::string multiPage() {
    Fits f;
    primaryImage(f, 8, 4, 3, true).data(samples(8, 4, 3)).fill();
    imageExtension(f, 16, 2, 2, 2);
    tableExtension(f, 4, 3);
    imageExtension(f, 32, 1, 2, 3);
    return f.bytes;
}

// Offsets of the header cards of a file (up to and including each END card).
std::vector<size_t> headerBytes(const std::string& file) {
    std::vector<size_t> at;
    bool inHeader = true;
    for (size_t block = 0; block < file.size(); block += 2880) {
        bool startsHeader =
            file.compare(block, 8, "SIMPLE  ") == 0 || file.compare(block, 8, "XTENSION") == 0;
        if (startsHeader) inHeader = true;
        for (size_t c = block; inHeader && c < block + 2880 && c < file.size(); c += 80) {
            for (size_t b = c; b < c + 80; ++b) at.push_back(b);
            if (file.compare(c, 8, "END     ") == 0) inHeader = false;
        }
    }
    return at;
}

// Cuts inside header cards and stored samples; cuts in the blanks after END or in the zero
// fill behave like the nearest card boundary, which is always cut.
bool cutMatters(const std::string& file, size_t length) {
    size_t card = length / 80 * 80;
    bool blankCard = file.compare(card, 80, std::string(80, ' ')) == 0;
    bool zeroCard = file.compare(card, 80, std::string(80, '\0')) == 0;
    return !blankCard && !zeroCard;
}

struct Fixture {
    const char* name;
    std::string bytes;
    bool cutEveryLength;  // at every length that matters, else at every card boundary and
                          // one byte either side
};

std::vector<Fixture> fixtures() {
    return {{"small", smallImage(), true}, {"multi", multiPage(), false}};
}

}  // namespace

// Each header byte of each fixture, inverted (a high byte) and with its low bit changed
// (a neighbouring character: digits, T and U, blank and !).
TEST(Mutation, EveryHeaderByteFlipped) {
    for (const Fixture& fx : fixtures()) {
        Tally tally;
        std::string path = harness::tempPath(std::string("flip-") + fx.name + ".fits");
        for (size_t at : headerBytes(fx.bytes)) {
            for (uint8_t mask : {0xFF, 0x01}) {
                // A blank's neighbour "!" reads like any other non-blank: once is enough.
                if (mask == 0x01 && fx.bytes[at] == ' ') continue;
                std::string mutated = fx.bytes;
                mutated[at] = (char)(mutated[at] ^ mask);
                harness::writeFile(path, mutated);
                checkFile(path,
                          std::string(fx.name) + " byte " + std::to_string(at) + " ^ " +
                              std::to_string(mask),
                          &tally);
                if (HasFatalFailure()) return;
            }
        }
        // The sweep reaches both outcomes: a flip can leave a file that still reads.
        EXPECT_GT(tally.described, 0);
        EXPECT_LT(tally.described, tally.runs);
        printf("%s: %d flipped files, %d still described, all ended clean\n", fx.name, tally.runs,
               tally.described);
    }
}

TEST(Mutation, EveryCut) {
    for (const Fixture& fx : fixtures()) {
        Tally tally;
        std::string path = harness::tempPath(std::string("cut-") + fx.name + ".fits");
        for (size_t length = 0; length < fx.bytes.size(); ++length) {
            bool nearCard = length % 80 <= 1 || length % 80 == 79;
            if (!nearCard && !(fx.cutEveryLength && cutMatters(fx.bytes, length))) continue;
            harness::writeFile(path, fx.bytes.substr(0, length));
            checkFile(path, std::string(fx.name) + " cut to " + std::to_string(length), &tally);
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(tally.described, 0);
        EXPECT_LT(tally.described, tally.runs);
        printf("%s: %d cut files, %d still described, all ended clean\n", fx.name, tally.runs,
               tally.described);
    }
}
