// The kernel's byte services: krnCompare tells equal runs from runs that differ in any one
// byte, for every length that the filter's keywords and literals use and beyond; krnCopy and
// krnFill move exactly the bytes asked.
#include <gtest/gtest.h>

#include <string>

#include "KrnServices.h"

namespace {

TEST(ByteServices, CompareFindsADifferenceAtEveryPlace) {
    const std::string a = "XTENSION= 'IMAGE   '           / a card's first bytes, and more";
    for (int32_t count = 0; count <= 40; ++count) {
        SCOPED_TRACE(count);
        std::string b = a;
        EXPECT_EQ(krnCompare(a.data(), b.data(), count), 0);
        for (int32_t k = 0; k < count; ++k) {
            b = a;
            b[(size_t)k] ^= 0x20;
            EXPECT_EQ(krnCompare(a.data(), b.data(), count), 1) << "byte " << k;
            EXPECT_EQ(krnCompare(b.data(), a.data(), count), 1) << "byte " << k;
        }
        // A difference just past the count is not seen.
        b = a;
        b[(size_t)count] ^= 0x20;
        EXPECT_EQ(krnCompare(a.data(), b.data(), count), 0);
    }
    EXPECT_EQ(krnCompare(a.data(), "YTENSION", -1), 0);
}

// krnCopy and krnFill touch exactly count bytes, none for a count below 1.
TEST(ByteServices, CopyAndFillTouchTheirCountOnly) {
    const std::string source = "SIMPLE  =                    T / a card's first bytes, and more";
    for (int32_t count : {-1, 0, 1, 2, 8, 40}) {
        SCOPED_TRACE(count);
        size_t n = count > 0 ? (size_t)count : 0;
        std::string copied(48, '.');
        EXPECT_EQ(krnCopy(&copied[0], source.data(), count), 1);
        EXPECT_EQ(copied, source.substr(0, n) + std::string(48 - n, '.'));
        std::string filled(48, '.');
        EXPECT_EQ(krnFill(&filled[0], ' ', count), 1);
        EXPECT_EQ(filled, std::string(n, ' ') + std::string(48 - n, '.'));
    }
}

}  // namespace
