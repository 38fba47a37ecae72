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

TEST(ToneCurve, AimIsThePercentilesWidenedToAStretchOf2Point3AtMost) {
    // 3072 pixels: 30 (1 %) may lie below the low end and above the high one.
    // Greys 10 to 160: 21 pixels on 10, 20 on each after it (i x 151 / 3072
    // for pixel i), so 11 is the first grey with more than 30 up to it; 159
    // the same from the top.
    EXPECT_EQ(toneAim(histogramOf(picture(10, 160))), (ToneCurve{11 * U, 159 * U}));
    // 0 to 255, 12 pixels each: 24 pixels (0.8 %) are below 2.
    EXPECT_EQ(toneAim(histogramOf(picture(0, 255))), (ToneCurve{2 * U, 253 * U}));
    // 100 to 150 (60 pixels each) is 50 apart: widened about 125 to 69..181;
    // near black it starts at 0 instead, near white it ends at 255.
    EXPECT_EQ(toneAim(histogramOf(picture(100, 150))), (ToneCurve{69 * U, 181 * U}));
    EXPECT_EQ(toneAim(histogramOf(picture(0, 10))), (ToneCurve{0, 112 * U}));
    EXPECT_EQ(toneAim(histogramOf(picture(250, 255))), (ToneCurve{143 * U, 255 * U}));
    // 40 pixels of white (1.3 %) make the top white; 20 (0.65 %) in place of
    // those on 160 do not.
    EXPECT_EQ(toneAim(histogramOf(picture(10, 160, 40, 255))).high, 255 * U);
    EXPECT_EQ(toneAim(histogramOf(picture(10, 160, 20, 255))).high, 159 * U);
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
    const ToneHistogram h = histogramOf(picture(100, 150));
    for (int n = 0; n < 90; ++n) {
        EXPECT_EQ(toneNext(f, h), (ToneCurve{69 * U, 181 * U})) << "picture " << n;
        EXPECT_EQ(f.cutNow, n == 0);
    }
    EXPECT_EQ(f.cuts, 0);
}

TEST(ToneCurve, NoisyPercentilesOfAStillSceneLeaveTheCurveStill) {
    // The ends of a scene wander by up to 4 greys from picture to picture
    // (grain): the estimate stays within 3 greys of the first picture's, so
    // the curve never moves. A lasting change of 10 greys moves it, in steps
    // of 2 greys, to within the dead band of the new ends. Greys 100 to 230
    // have their ends at 101 and 229 (23 or 24 pixels on each grey).
    ToneFollower f;
    const ToneCurve first = toneNext(f, histogramOf(picture(100, 230)));
    EXPECT_EQ(first, (ToneCurve{101 * U, 229 * U}));
    for (int n = 0; n < 300; ++n) {
        const int wobble = (n * 7) % 9 - 4;  // -4 to 4
        EXPECT_EQ(toneNext(f, histogramOf(picture(100 + wobble, 230 - wobble))), first) << n;
    }
    ToneCurve last = first;
    for (int n = 0; n < 300; ++n) {
        const ToneCurve c = toneNext(f, histogramOf(picture(110, 240)));
        EXPECT_LE(std::abs(c.low - last.low), kToneSceneStep);
        EXPECT_LE(std::abs(c.high - last.high), kToneSceneStep);
        last = c;
    }
    EXPECT_EQ(f.cuts, 0);
    EXPECT_LE(std::abs(last.low - 111 * U), kToneDeadBand);
    EXPECT_LE(std::abs(last.high - 239 * U), kToneDeadBand);
    EXPECT_GT(last.low, first.low + 5 * U);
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
    // 10..80 widened about 45 to 0..112, 160..250 about 205 to 143..255.
    for (int n = 0; n < 30; ++n) EXPECT_EQ(curves[n], (ToneCurve{0, 112 * U}));
    // 143 greys up in 15 even steps, rounded up: no picture moves more, and
    // the 15th after the cut is there.
    const int step = (143 * U + 14) / 15;
    for (int n = 30; n < 70; ++n) {
        EXPECT_LE(std::abs(curves[n].low - curves[n - 1].low), step) << n;
        EXPECT_LE(std::abs(curves[n].high - curves[n - 1].high), step) << n;
        EXPECT_LE(std::abs(curves[n].high - curves[n - 1].high), kToneMostStep) << n;
        EXPECT_EQ(curves[n] == (ToneCurve{143 * U, 255 * U}), n >= 44) << n;
    }
    EXPECT_EQ(curves[30], (ToneCurve{step, 112 * U + step}));
}

TEST(ToneCurve, BrightObjectInsideASceneDoesNotPump) {
    // A dark scene, then for 10 pictures a white patch on 5 % of it, then
    // the scene as before: no cut, and the curve's top moves by at most the
    // scene's step a picture, 2 greys, then back as slowly. The estimate
    // goes 1 - (31/32)^10 = 27 % of the way from 149 to the patch's white,
    // 29 greys, and the curve stays below it.
    ToneFollower f;
    const ToneHistogram scene = histogramOf(picture(20, 150));
    const ToneHistogram patched = histogramOf(picture(20, 150, 154, 255));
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
    EXPECT_LE(highest, before.high + 29 * U);
    EXPECT_LE(std::abs(last.high - before.high), kToneDeadBand);  // back, to within the dead band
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
