// The PSG mapping: the level table against its formula, silence on the middle
// code, the plain table's wide dead zone around silence, and the error
// feedback worked through by hand and kept within half a step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/psg_map.h"

namespace kelvorpw {
namespace {

TEST(PsgMap, LevelsFallThreeDecibelsAStep) {
    EXPECT_EQ(psgLevel(0), 0.0);
    for (int code = 1; code < kPsgCodes; ++code)
        EXPECT_NEAR(psgLevel(static_cast<std::uint8_t>(code)), std::pow(2.0, (code - 15) / 2.0), 1e-15) << code;
    EXPECT_EQ(psgLevel(kPsgSilenceCode), psgSampleLevel(0x80));
}

TEST(PsgMap, NearestTableHasOneCodeFrom6EhTo9Ah) {
    // Halfway between 0.3536 and 0.5 is 109.25 / 256, between 0.5 and 0.7071
    // is 154.51 / 256.
    for (int s = 0; s < 256; ++s) {
        const std::uint8_t code = psgNearestCode(static_cast<std::uint8_t>(s));
        if (s >= 0x6E && s <= 0x9A) EXPECT_EQ(code, 13) << s;
        else EXPECT_NE(code, 13) << s;
    }
    EXPECT_EQ(psgNearestCode(0x00), 0);
    EXPECT_EQ(psgNearestCode(0x01), 0);  // 0.0039 is halfway to code 1: the lower one
    EXPECT_EQ(psgNearestCode(0x02), 1);
    EXPECT_EQ(psgNearestCode(0xFF), 15);
    EXPECT_EQ(psgNearestCode(0xDA), 14);  // 0.8516, just below halfway to 1.0
    EXPECT_EQ(psgNearestCode(0xDB), 15);
}

TEST(PsgMap, SilenceStaysOnTheMiddleCode) {
    PsgMapper m;
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(psgCode(m, 0x80), kPsgSilenceCode) << i;
    EXPECT_EQ(m.error, 0.0);
}

TEST(PsgMap, ErrorFeedbackByHand) {
    // 90h is 0.5625: 13 (error +0.0625), then 0.625 > 0.6036 gives 14 (error
    // -0.0821), 0.4804 gives 13 (-0.0196), 0.5429 gives 13 (+0.0429), 0.6054
    // gives 14 (-0.1017), 0.4608 gives 13 (-0.0392).
    const std::vector<std::uint8_t> want = {13, 14, 13, 13, 14, 13};
    std::vector<std::uint8_t> got(want.size(), 0x90);
    psgMapSamples(got.data(), got.size());
    EXPECT_EQ(got, want);
    // Rising from silence: 81h is 0.50390625 and stays on 13 until the error
    // passes the threshold at 0.6036, after 27 samples.
    PsgMapper m;
    int first14 = -1;
    for (int i = 0; i < 40 && first14 < 0; ++i)
        if (psgCode(m, 0x81) == 14) first14 = i;
    EXPECT_EQ(first14, 26);
}

TEST(PsgMap, PlayedLevelFollowsTheSoundWithinHalfAStep) {
    // Over any input the sum of the played levels stays within half the
    // largest step (1 - 0.7071) / 2 of the sum of the sample levels.
    std::uint32_t seed = 12345;
    std::vector<std::uint8_t> input;
    for (int i = 0; i < 50000; ++i) {
        seed = seed * 1103515245u + 12345u;
        input.push_back(i < 25000 ? static_cast<std::uint8_t>(seed >> 24) : (i & 1 ? 0xFF : 0x00));
    }
    PsgMapper m;
    double wanted = 0, played = 0, worst = 0;
    for (std::uint8_t s : input) {
        wanted += s / 256.0;
        played += psgLevel(psgCode(m, s));
        worst = std::max(worst, std::fabs(wanted - played));
    }
    EXPECT_LE(worst, (1.0 - std::sqrt(0.5)) / 2 + 1e-12);
}

}  // namespace
}  // namespace kelvorpw
