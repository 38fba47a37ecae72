// The PSG mapping: the level table against its formula, the plain table's
// wide dead zone around silence, and the moving silence point: where it
// starts and rests, how fast it moves, and the finer steps it gives a quiet
// sound.
#include <gtest/gtest.h>

#include <algorithm>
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

// The played levels averaged over blocks of 64 samples (4 ms): what is left
// of the codes' alternation below 250 Hz, where a jump would be a click.
std::vector<double> blockAverages(const std::vector<std::uint8_t>& codes) {
    std::vector<double> out;
    for (std::size_t i = 0; i + 64 <= codes.size(); i += 64) {
        double sum = 0;
        for (std::size_t k = i; k < i + 64; ++k) sum += psgLevel(codes[k]);
        out.push_back(sum / 64);
    }
    return out;
}

TEST(PsgMap, SilenceStartsOnTheMiddleCodeAndGlidesToItsRest) {
    // The silence point starts at 0.5 and falls by 0.5 / 6300 a sample: it
    // reaches 1/32 after (0.5 - 1/32) / (0.5 / 6300) = 5906.25 samples, and
    // from then on every code is 5. Before, the codes follow the point: the
    // first 12 comes when the played 0.5s have run ahead of the point by half
    // the step to 12 (0.0732): after n samples with n (n + 1) / 2 times
    // 0.5 / 6300 = 0.0732, about 42.
    PsgMapper m;
    std::vector<std::uint8_t> codes;
    for (int i = 0; i < 20000; ++i) codes.push_back(psgCode(m, 0x80));
    for (int i = 0; i < 40; ++i) ASSERT_EQ(codes[static_cast<std::size_t>(i)], kPsgSilenceCode) << i;
    std::size_t lastOther = 0;
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] != kPsgRestCode) lastOther = i;
    EXPECT_GT(lastOther, 5700u);
    EXPECT_LT(lastOther, 5907u + 40);
    // The level glides: 64 samples move the point by 0.00508; the average of
    // a block follows it within a part of the step it lies in.
    const std::vector<double> averages = blockAverages(codes);
    for (std::size_t b = 1; b < averages.size(); ++b)
        ASSERT_LT(std::fabs(averages[b] - averages[b - 1]), 0.02) << "block " << b;
    EXPECT_NEAR(averages[40], 0.5 - (40 * 64 + 32) * 0.5 / 6300, 0.02);
}

TEST(PsgMap, LoudSoundRaisesTheSilencePointWithinFortyMilliseconds) {
    // After a rest, a full-scale square (20 samples of 00h, 20 of FFh) needs
    // the whole range. At rest its troughs lie below level 0 and are cut;
    // the point rises by at most 0.5 in 630 samples, so the square has its
    // whole swing (255 / 256 between the halves' average levels) only from
    // about 590 samples on, and there the played level's average is the
    // sound's, 0.498.
    PsgMapper m;
    for (int i = 0; i < 10000; ++i) psgCode(m, 0x80);
    ASSERT_EQ(psgCode(m, 0x80), kPsgRestCode);
    std::vector<std::uint8_t> codes;
    for (int i = 0; i < 2000; ++i) codes.push_back(psgCode(m, (i / 20) % 2 ? 0xFF : 0x00));
    const auto swing = [&](std::size_t period) {
        double low = 0, high = 0;
        for (std::size_t i = period * 40; i < period * 40 + 20; ++i) low += psgLevel(codes[i]) / 20;
        for (std::size_t i = period * 40 + 20; i < period * 40 + 40; ++i) high += psgLevel(codes[i]) / 20;
        return high - low;
    };
    EXPECT_LT(swing(0), 0.7);
    EXPECT_LT(swing(5), 0.9);
    for (std::size_t period = 16; period < 50; ++period) EXPECT_NEAR(swing(period), 255 / 256.0, 0.05) << period;
    double sum = 0;
    for (std::size_t i = 1000; i < 2000; ++i) sum += psgLevel(codes[i]);
    EXPECT_NEAR(sum / 1000, 0.498, 0.03);
}

TEST(PsgMap, TheRestAfterTheSoundGlidesAndThenHoldsTheRestCode) {
    PsgMapper m;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 30000; ++i) {
        seed = seed * 1103515245u + 12345u;
        psgCode(m, static_cast<std::uint8_t>(seed >> 24));  // loud noise: the point at 0.5
    }
    std::vector<std::uint8_t> codes;
    for (std::size_t i = 0; i < kPsgRestSamples + 20000; ++i) codes.push_back(psgRest(m));
    for (std::size_t i = kPsgRestSamples; i < codes.size(); ++i) ASSERT_EQ(codes[i], kPsgRestCode) << i;
    const std::vector<double> averages = blockAverages(codes);
    for (std::size_t b = 1; b < averages.size(); ++b)
        ASSERT_LT(std::fabs(averages[b] - averages[b - 1]), 0.02) << "block " << b;
}

// A quiet tone (200 Hz, -18 dB) against what is played, below 1 kHz: both
// through a 16-sample moving average (its first null at 984 Hz), the mean
// taken away, the first 10000 samples left out while the point settles.
double lowBandSnr(const std::vector<std::uint8_t>& samples, const std::vector<std::uint8_t>& codes) {
    std::vector<double> error, signal;
    for (std::size_t i = 10000; i + 16 <= samples.size(); ++i) {
        double s = 0, p = 0;
        for (std::size_t k = i; k < i + 16; ++k) {
            s += psgSampleLevel(samples[k]);
            p += psgLevel(codes[k]);
        }
        signal.push_back(s / 16);
        error.push_back((p - s) / 16);
    }
    const auto power = [](const std::vector<double>& x) {
        double mean = 0, sum = 0;
        for (double v : x) mean += v / static_cast<double>(x.size());
        for (double v : x) sum += (v - mean) * (v - mean);
        return sum;
    };
    return 10 * std::log10(power(signal) / power(error));
}

TEST(PsgMap, QuietSoundIsPlayedOnTheFinerSteps) {
    std::vector<std::uint8_t> tone;
    for (int i = 0; i < 40000; ++i)
        tone.push_back(static_cast<std::uint8_t>(std::lround(128 + 16 * std::sin(2 * M_PI * 200 * i / 15750.0))));
    std::vector<std::uint8_t> codes = tone;
    psgMapSamples(codes.data(), codes.size());
    // The silence point rests just above the tone's troughs, 16 / 256 +
    // 0.03 = 0.0925: the tone (0.03 to 0.155) is played on the codes around
    // 5 to 10 instead of 12 to 14.
    const auto [low, high] = std::minmax_element(codes.begin() + 10000, codes.end());
    EXPECT_GE(*low, 3);
    EXPECT_LE(*high, 11);
    // On 12 to 14 with a fixed silence point (first-order error feedback
    // alone) this is 19.0 dB; on the finer steps it is above 30.
    EXPECT_GT(lowBandSnr(tone, codes), 28.0);
}

}  // namespace
}  // namespace kelvorpw
