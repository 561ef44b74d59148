// The kernel's byte comparison: krnCompare tells equal runs from runs that differ in any one
// byte, for every length that the filter's keywords and literals use and beyond.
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

}  // namespace
