// The tone curve of --tone auto on small made-up picture sequences: a static
// scene keeps one curve, a cut moves it over half a second and never at once,
// a small bright object inside a scene does not pump it; the table it makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "video/tone_curve.h"

namespace kelvorpw {
namespace {

constexpr int kW = 64, kH = 48;

// A picture whose greys run evenly from `from` to `to` (each grey on the
// same number of pixels, give or take one), with `patch` pixels of grey
// `patchGrey` in place of its brightest ones, in its last rows.
std::vector<std::uint8_t> picture(int from, int to, int patch = 0, int patchGrey = 0) {
    std::vector<std::uint8_t> p(kW * kH);
    for (int i = 0; i < kW * kH; ++i)
        p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(from + i * (to - from + 1) / (kW * kH));
    for (int i = 0; i < patch; ++i) p[static_cast<std::size_t>(kW * kH - 1 - i)] = static_cast<std::uint8_t>(patchGrey);
    return p;
}

ToneHistogram histogramOf(const std::vector<std::uint8_t>& p) {
    ToneHistogram h;
    addToneRows(h, p.data(), kW, kH, kW, 1);
    return h;
}

constexpr int U = kToneUnit;

TEST(ToneCurve, AimIsThePercentilesWidenedToAStretchOfFourAtMost) {
    // Greys 10 to 80, 3072 pixels, about 43 on each: under 1 % (30 pixels)
    // is below 10 or above 80, so those are the ends.
    EXPECT_EQ(toneAim(histogramOf(picture(10, 80))), (ToneCurve{10 * U, 80 * U}));
    // 0 to 255, 12 pixels each: 24 pixels (0.8 %) are below 2.
    EXPECT_EQ(toneAim(histogramOf(picture(0, 255))), (ToneCurve{2 * U, 253 * U}));
    // 20 to 70 is 50 apart: widened about 45 to 13..77; near black it
    // starts at 0 instead.
    EXPECT_EQ(toneAim(histogramOf(picture(20, 70))), (ToneCurve{13 * U, 77 * U}));
    EXPECT_EQ(toneAim(histogramOf(picture(0, 10))), (ToneCurve{0, 64 * U}));
    EXPECT_EQ(toneAim(histogramOf(picture(250, 255))), (ToneCurve{191 * U, 255 * U}));
    // 40 pixels of white (1.3 %) make the top white; 20 (0.65 %) do not.
    EXPECT_EQ(toneAim(histogramOf(picture(10, 80, 40, 255))).high, 255 * U);
    EXPECT_EQ(toneAim(histogramOf(picture(10, 80, 20, 255))).high, 80 * U);
}

TEST(ToneCurve, HistogramDistanceIsTheMeanShiftInGreys) {
    EXPECT_EQ(toneHistogramDistance(histogramOf(picture(10, 80)), histogramOf(picture(10, 80))), 0);
    EXPECT_EQ(toneHistogramDistance(histogramOf(picture(10, 80)), histogramOf(picture(40, 110))), 30);
    EXPECT_EQ(toneHistogramDistance(histogramOf(picture(100, 100)), histogramOf(picture(0, 0))), 100);
    // A tenth of the picture moved by 200 greys: 20 on average.
    EXPECT_EQ(toneHistogramDistance(histogramOf(picture(0, 0)), histogramOf(picture(0, 0, 307, 200))), 19);
}

TEST(ToneCurve, StaticSceneKeepsOneCurve) {
    ToneFollower f;
    const ToneHistogram h = histogramOf(picture(20, 70));
    for (int n = 0; n < 90; ++n) {
        EXPECT_EQ(toneNext(f, h), (ToneCurve{13 * U, 77 * U})) << "picture " << n;
        EXPECT_EQ(f.cutNow, n == 0);
    }
    EXPECT_EQ(f.cuts, 0);
}

TEST(ToneCurve, CutToABrightSceneMovesOverHalfASecondNeverAtOnce) {
    ToneFollower f;
    const ToneHistogram dark = histogramOf(picture(10, 80));
    const ToneHistogram bright = histogramOf(picture(160, 250));
    std::vector<ToneCurve> curves;
    for (int n = 0; n < 30; ++n) curves.push_back(toneNext(f, dark));
    for (int n = 0; n < 40; ++n) {
        curves.push_back(toneNext(f, bright));
        EXPECT_EQ(f.cutNow, n == 0) << "picture " << 30 + n;
    }
    EXPECT_EQ(f.cuts, 1);
    for (int n = 0; n < 30; ++n) EXPECT_EQ(curves[n], (ToneCurve{10 * U, 80 * U}));
    // From 10..80 to 160..250 in 15 even steps, 150/15 and 170/15 greys,
    // rounded up: no picture moves more, and the 15th after the cut is there.
    const int stepLow = 10 * U, stepHigh = (170 * U + 14) / 15;
    for (int n = 30; n < 70; ++n) {
        EXPECT_LE(std::abs(curves[n].low - curves[n - 1].low), stepLow) << n;
        EXPECT_LE(std::abs(curves[n].high - curves[n - 1].high), stepHigh) << n;
        EXPECT_LE(std::abs(curves[n].high - curves[n - 1].high), kToneMostStep) << n;
        EXPECT_EQ(curves[n] == (ToneCurve{160 * U, 250 * U}), n >= 44) << n;
    }
    EXPECT_EQ(curves[30], (ToneCurve{10 * U + stepLow, 80 * U + stepHigh}));
}

TEST(ToneCurve, BrightObjectInsideASceneDoesNotPump) {
    // A dark scene, then for 10 pictures a white patch on 5 % of it, then
    // the scene as before: no cut, and the curve's top moves by at most the
    // scene's step a picture, 2 greys, then back as slowly. The estimate
    // goes 1 - (31/32)^10 = 27 % of the way to the patch's white, 42 greys,
    // and the curve stays below it.
    ToneFollower f;
    const ToneHistogram scene = histogramOf(picture(30, 100));
    const ToneHistogram patched = histogramOf(picture(30, 100, 154, 255));
    ToneCurve before = toneNext(f, scene);
    for (int n = 0; n < 30; ++n) before = toneNext(f, scene);
    ToneCurve last = before;
    int highest = before.high;
    for (int n = 0; n < 200; ++n) {
        const ToneCurve c = toneNext(f, n < 10 ? patched : scene);
        EXPECT_FALSE(f.cutNow) << n;
        EXPECT_LE(std::abs(c.high - last.high), kToneSceneStep) << n;
        EXPECT_EQ(c.low, before.low) << n;
        highest = std::max(highest, c.high);
        last = c;
    }
    EXPECT_GT(highest, before.high);
    EXPECT_LE(highest, before.high + 42 * U);
    EXPECT_LE(std::abs(last.high - before.high), U / 4);  // back, but for the estimate's last 1/32 steps
    EXPECT_EQ(f.cuts, 0);
}

TEST(ToneCurve, TableStretchesAndRounds) {
    std::uint8_t table[256];
    toneTable(ToneCurve{}, table);
    for (int g = 0; g < 256; ++g) EXPECT_EQ(table[g], g);
    // 64..128: 64 and below black, 128 and above white, 96 at 127.5 up.
    toneTable(ToneCurve{64 * U, 128 * U}, table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[64], 0);
    EXPECT_EQ(table[65], 4);   // 3.98
    EXPECT_EQ(table[96], 128);
    EXPECT_EQ(table[127], 251);  // 251.02
    EXPECT_EQ(table[128], 255);
    EXPECT_EQ(table[255], 255);
}

}  // namespace
}  // namespace kelvorpw
