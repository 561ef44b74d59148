// The kernel's memory services and their ledger, with the probe disarmed (the services'
// usual paths) and armed: a block grown again and again keeps its bytes and has one entry,
// with the size, line and unit of the last call, wherever realloc leaves it; what is no live
// block is reported and left alone; a refused resize changes nothing.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "KrnServices.h"

namespace {

const wchar_t* const UNIT_A = L".\\Tests\\A";
const wchar_t* const UNIT_B = L".\\Tests\\B";

// Runs the body once with the probe disarmed and once armed; each run starts with no live
// block and no anomaly.
template <typename Body>
void disarmedAndArmed(Body body) {
    for (bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "probe armed" : "probe disarmed");
        quorril::probeArm();  // clears the anomalies
        if (!armed) quorril::probeDisarm();
        ASSERT_TRUE(harness::leftovers().empty());
        body();
        quorril::probeDisarm();
    }
}

// The ledger holds exactly the one block, with these fields.
void expectOnlyBlock(const void* block, int32_t size, int32_t line, const wchar_t* unit) {
    std::vector<quorril::ProbeBlock> live = quorril::probeLiveBlocks();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].block, block);
    EXPECT_EQ(live[0].size, size);
    EXPECT_EQ(live[0].line, line);
    EXPECT_EQ(live[0].unit, unit);
}

TEST(MemoryServices, AGrowingBlockKeepsItsBytesAndOneEntry) {
    disarmedAndArmed([] {
        uint8_t* block = (uint8_t*)krnAlloc(1, 16, 10, UNIT_A);
        ASSERT_NE(block, nullptr);
        memset(block, 1, 16);
        // A record at a time, as a header reader grows its list; another block now and then
        // behind it, so that realloc can seldom grow it where it stands.
        std::vector<void*> others;
        for (int32_t records = 2; records <= 300; ++records) {
            SCOPED_TRACE(records);
            int32_t size = records * 16;
            // Every third call from another line; from another unit at records 100 to 109.
            int32_t line = records % 3 == 0 ? 20 : 21;
            const wchar_t* unit = records >= 100 && records < 110 ? UNIT_B : UNIT_A;
            uint8_t* grown = (uint8_t*)krnRealloc(block, size, line, unit);
            ASSERT_NE(grown, nullptr);
            block = grown;
            for (int32_t k = 0; k < size - 16; ++k) {
                ASSERT_EQ(block[k], (uint8_t)(k / 16 + 1)) << "byte " << k;
            }
            memset(block + size - 16, records, 16);
            if (records % 50 == 0) others.push_back(krnAlloc(1, 64, 30, UNIT_B));
            std::vector<quorril::ProbeBlock> live = quorril::probeLiveBlocks();
            int32_t found = 0;
            for (const quorril::ProbeBlock& b : live) {
                if (b.block != block) continue;
                ++found;
                EXPECT_EQ(b.size, size);
                EXPECT_EQ(b.line, line);
                EXPECT_EQ(b.unit, unit);
            }
            EXPECT_EQ(found, 1);
            EXPECT_EQ(live.size(), 1 + others.size());
        }
        for (void* other : others) EXPECT_EQ(krnFree(other, 40, UNIT_B), 1);
        EXPECT_EQ(krnFree(block, 41, UNIT_A), 1);
        EXPECT_TRUE(harness::leftovers().empty());
    });
}

TEST(MemoryServices, WhatIsNoLiveBlockIsReportedAndLeftAlone) {
    disarmedAndArmed([] {
        void* block = krnAlloc(4, 8, 10, UNIT_A);
        ASSERT_NE(block, nullptr);
        memcpy(block, "abcdefghijklmnopqrstuvwxyz012345", 32);
        void* freed = krnAlloc(1, 8, 11, UNIT_A);
        ASSERT_EQ(krnFree(freed, 12, UNIT_A), 1);
        uint8_t never[32];  // never a block of the kernel's: realloc must not see it
        struct Case {
            const char* what;
            void* block;
            int32_t newSize;
            const char* anomaly;  // null: none
        } cases[] = {
            {"a block never given", never, 64, "krnRealloc of an unknown block"},
            {"a block already freed", freed, 64, "krnRealloc of an unknown block"},
            {"a negative size", block, -1, nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            size_t before = quorril::probeAnomalies().size();
            EXPECT_EQ(krnRealloc(c.block, c.newSize, 20, UNIT_B), nullptr);
            std::vector<std::string> anomalies = quorril::probeAnomalies();
            ASSERT_EQ(anomalies.size(), before + (c.anomaly ? 1 : 0));
            if (c.anomaly) {
                EXPECT_EQ(anomalies.back(), c.anomaly);
            }
            expectOnlyBlock(block, 32, 10, UNIT_A);
            EXPECT_EQ(memcmp(block, "abcdefghijklmnopqrstuvwxyz012345", 32), 0);
        }
        EXPECT_EQ(krnFree(never, 30, UNIT_A), 0);
        EXPECT_EQ(quorril::probeAnomalies().back(), "krnFree of an unknown block");
        EXPECT_EQ(krnFree(nullptr, 31, UNIT_A), 0);
        EXPECT_EQ(quorril::probeAnomalies().back(), "krnFree of null");
        EXPECT_EQ(krnFree(block, 32, UNIT_A), 1);
        EXPECT_TRUE(quorril::probeLiveBlocks().empty());
    });
}

// A block is count x element size bytes, 0 included; a negative factor, or a product beyond
// 2^31 - 1 (also one that 32 bits would wrap to a small size), gives none. A planned failure
// counts as fired only where there was a block to refuse.
TEST(MemoryServices, SizesThatGiveNoBlock) {
    struct Case {
        const char* what;
        int32_t count, elementSize;
        int32_t size;  // -1: no block
    } cases[] = {
        {"nothing", 0, 8, 0},
        {"a record", 1, 16, 16},
        {"a negative count", -1, 8, -1},
        {"a negative element size", 8, -1, -1},
        {"2^31 bytes", 32768, 65536, -1},
        {"2^32 bytes (0 in 32 bits)", 65536, 65536, -1},
        {"2^32 + 2^16 bytes (2^16 in 32 bits)", 65537, 65536, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quorril::probeArm();
        quorril::probeFailCall(quorril::ProbeAlloc, 1);
        EXPECT_EQ(krnAlloc(c.count, c.elementSize, 10, UNIT_A), nullptr);
        quorril::probeDisarm();
        EXPECT_EQ(quorril::probeFaultFired(), c.size >= 0);
        void* block = krnAlloc(c.count, c.elementSize, 11, UNIT_A);
        if (c.size < 0) {
            EXPECT_EQ(block, nullptr);
            EXPECT_TRUE(harness::leftovers().empty());
        } else {
            ASSERT_NE(block, nullptr);
            expectOnlyBlock(block, c.size, 11, UNIT_A);
            EXPECT_EQ(krnFree(block, 12, UNIT_A), 1);
        }
    }
    // A block resized to 0 bytes stays a block, as one of 0 bytes is.
    void* block = krnAlloc(1, 16, 20, UNIT_A);
    ASSERT_NE(block, nullptr);
    void* empty = krnRealloc(block, 0, 21, UNIT_B);
    ASSERT_NE(empty, nullptr);
    expectOnlyBlock(empty, 0, 21, UNIT_B);
    EXPECT_EQ(krnFree(empty, 22, UNIT_B), 1);
    EXPECT_TRUE(harness::leftovers().empty());
}

TEST(MemoryServices, ARefusedResizeChangesNothing) {
    void* block = krnAlloc(4, 8, 10, UNIT_A);
    ASSERT_NE(block, nullptr);
    memcpy(block, "abcdefghijklmnopqrstuvwxyz012345", 32);
    // The block itself, and a null block (a new one), refused by a planned failure.
    for (void* asked : {block, (void*)nullptr}) {
        SCOPED_TRACE(asked ? "a block" : "null");
        quorril::probeArm();
        quorril::probeFailCall(quorril::ProbeRealloc, 1);
        EXPECT_EQ(krnRealloc(asked, 64, 20, UNIT_B), nullptr);
        quorril::probeDisarm();
        EXPECT_TRUE(quorril::probeFaultFired());
        expectOnlyBlock(block, 32, 10, UNIT_A);
        EXPECT_EQ(memcmp(block, "abcdefghijklmnopqrstuvwxyz012345", 32), 0);
    }
    void* fresh = krnRealloc(nullptr, 8, 21, UNIT_B);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(krnFree(fresh, 22, UNIT_B), 1);
    EXPECT_EQ(krnFree(block, 23, UNIT_A), 1);
    EXPECT_TRUE(harness::leftovers().empty());
}

}  // namespace
