// The /OPLL table's shape: the low half falls from FEh to ABh; the high half
// interleaves a rising run 00h..53h (70 entries) with a falling run AAh..6Dh
// (58 entries) and nothing between 53h and 6Dh.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio.h"

namespace kelvorpw {
namespace {

TEST(OpllMap, LowHalfNeverRises) {
    const std::uint8_t* m = opllMap();
    EXPECT_EQ(m[0x00], 0xFE);
    EXPECT_EQ(m[0x7F], 0xAB);
    for (int i = 1; i < 0x80; ++i) EXPECT_LE(m[i], m[i - 1]) << i;
}

TEST(OpllMap, HighHalfIsTwoInterleavedRuns) {
    const std::uint8_t* m = opllMap();
    std::vector<int> rising, falling;
    for (int i = 0x80; i < 0x100; ++i) {
        ASSERT_TRUE(m[i] <= 0x53 || m[i] >= 0x6D) << i;
        (m[i] <= 0x53 ? rising : falling).push_back(m[i]);
    }
    ASSERT_EQ(rising.size(), 70u);
    ASSERT_EQ(falling.size(), 58u);
    EXPECT_EQ(rising.front(), 0x00);
    EXPECT_EQ(rising.back(), 0x53);
    EXPECT_EQ(falling.front(), 0xAA);
    EXPECT_EQ(falling.back(), 0x6D);
    for (std::size_t i = 1; i < rising.size(); ++i) EXPECT_GE(rising[i], rising[i - 1]) << i;
    for (std::size_t i = 1; i < falling.size(); ++i) EXPECT_LE(falling[i], falling[i - 1]) << i;
    EXPECT_EQ(m[0x80], 0x00);
    EXPECT_EQ(m[0xFF], 0x53);
}

}  // namespace
}  // namespace kelvorpw
