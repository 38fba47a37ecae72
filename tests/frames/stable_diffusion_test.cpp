// The diffusion dither: a row worked by hand, the average it keeps, the
// levels it keeps where the picture stands still or moves by little, the
// pictures asked again, and the same levels through decode-ahead.
#include <algorithm>
#include <numeric>

#include "frames/stable_diffusion.h"
#include "support/frame_source_fixture.h"

namespace kelvorpw::test {
namespace {

class StableDiffusionTest : public FrameSourceTest {
protected:
    void SetUp() override {
        FrameSourceTest::SetUp();
        frames.settings.dither = DitherMethod::diffusion;
        buildDitherTable(frames, kPaletteGreyLevels);
        ASSERT_TRUE(prepareStableDiffusion(diffusion));
    }
    // A picture of greys made by `grey(x, y)`.
    template <class Grey>
    static std::vector<std::uint8_t> picture(Grey grey) {
        std::vector<std::uint8_t> p(kDitheredBytes);
        for (int y = 0; y < 192; ++y)
            for (int x = 0; x < 256; ++x) p[static_cast<std::size_t>(256 * y + x)] = static_cast<std::uint8_t>(grey(x, y));
        return p;
    }
    std::vector<std::uint8_t> dither(std::vector<std::uint8_t> p, std::int64_t index) {
        diffuseStable(diffusion, frames.ditherTable, p.data(), index);
        return p;
    }
    StableDiffusion diffusion;
};

TEST_F(StableDiffusionTest, FlatGreyByHand) {
    // Grey 54 is 16234 / 32768 of the way from level 0 to 1: 507 / 1024 of a
    // level. Pixel 0 wants 507, takes 0 and passes 7/16 of 507 (221) right;
    // pixel 1 wants 728: 1, error -296, -129 on; 378: 0, +165; 672: 1, -154;
    // 353: 0, +154; 661: 1.
    std::vector<std::uint8_t> flat(kDitheredBytes, 54);
    diffuseWhole(frames.ditherTable, flat.data());
    const std::uint8_t row0[6] = {0, 1, 0, 1, 0, 1};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(flat[static_cast<std::size_t>(x)], row0[x]) << x;
    // The average level is the grey's share, within the error left at the
    // picture's edges.
    const double mean = std::accumulate(flat.begin(), flat.end(), 0.0) / kDitheredBytes;
    EXPECT_NEAR(mean, 507.0 / 1024, 0.002);
    // Every grey of a ramp comes out on average at its share between the levels.
    const auto ramp = dither(picture([](int x, int) { return x; }), 0);
    for (int x = 8; x < 248; x += 40) {
        double sum = 0;
        for (int y = 0; y < 192; ++y) sum += ramp[static_cast<std::size_t>(256 * y + x)];
        const DitherEntry& e = frames.ditherTable[x];
        EXPECT_NEAR(sum / 192, e.baseLevel + e.roundUpThreshold / 32768.0, 0.12) << "grey " << x;
    }
}

TEST_F(StableDiffusionTest, KeepsTheLevelsWhereThePictureStandsStill) {
    const auto scene = picture([](int x, int y) { return (x * 3 + y * 5) % 256; });
    const auto first = dither(scene, 10);
    EXPECT_EQ(dither(scene, 11), first);  // the same picture again: every level kept
    // A square of 40x40 moves its grey by 40: only pixels in it change.
    auto moved = scene;
    for (int y = 60; y < 100; ++y)
        for (int x = 100; x < 140; ++x) moved[static_cast<std::size_t>(256 * y + x)] = static_cast<std::uint8_t>((moved[static_cast<std::size_t>(256 * y + x)] + 40) % 256);
    const auto next = dither(moved, 12);
    int outside = 0, inside = 0;
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x) {
            const bool in = y >= 60 && y < 100 && x >= 100 && x < 140;
            const bool changed = next[static_cast<std::size_t>(256 * y + x)] != first[static_cast<std::size_t>(256 * y + x)];
            (in ? inside : outside) += changed;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 200);
}

TEST_F(StableDiffusionTest, ChoosesAgainOnlyPastTheGreyStep) {
    // The whole picture brightens by 1 a picture: the levels hold while the
    // greys are within 8 of those they were chosen for, and are chosen again
    // (some change) at the ninth step.
    const auto start = dither(picture([](int x, int) { return 20 + x / 4; }), 0);
    for (int k = 1; k <= 9; ++k) {
        const auto p = dither(picture([k](int x, int) { return 20 + x / 4 + k; }), k);
        if (k <= kStableGreyStep) EXPECT_EQ(p, start) << k;
        else EXPECT_NE(p, start) << k;
    }
}

TEST_F(StableDiffusionTest, PicturesAskedAgainOrOutOfTurn) {
    const auto a = picture([](int x, int y) { return (x + y) % 256; });
    const auto b = picture([](int x, int y) { return (2 * x + y) % 256; });
    const auto c = picture([](int x, int y) { return (x + 3 * y) % 256; });
    const auto la = dither(a, 5), lb = dither(b, 6), lc = dither(c, 7);
    // Asked again after a drop, with any greys: the levels it had.
    EXPECT_EQ(dither(c, 6), lb);
    EXPECT_EQ(dither(c, 5), la);
    EXPECT_EQ(dither(a, 7), lc);
    // Out of turn: diffused whole, as alone.
    auto whole = b;
    diffuseWhole(frames.ditherTable, whole.data());
    EXPECT_EQ(dither(b, 20), whole);
    EXPECT_EQ(dither(a, 21), dither(a, 21));
}

TEST_F(StableDiffusionTest, DecodeAheadGivesTheSequentialLevels) {
    ASSERT_TRUE(fixture("clip " + dir + " --pictures 12 --seed 4"));
    const int pairs[] = {0, 2, 3, 5, 7, 8, 10};  // forward, and a drop at 2 and 7
    auto loadAll = [&] {
        std::vector<std::vector<std::uint8_t>> out;
        std::vector<std::uint8_t> target(kPackedFrameBytes);
        for (int n : pairs) {
            EXPECT_FALSE(loadFramePair(frames, n, target.data(), n & 1 ? PackOrder::firstLow : PackOrder::firstHigh, 11).failed()) << n;
            out.push_back(target);
        }
        return out;
    };
    const auto sequential = loadAll();
    frames.stableDiffusion = StableDiffusion{};
    frames.settings.decodeAheadWorkers = 3;
    const auto ahead = loadAll();
    stopDecodeAhead(frames);
    for (std::size_t i = 0; i < std::size(pairs); ++i) EXPECT_TRUE(ahead[i] == sequential[i]) << "pair " << pairs[i];
}

}  // namespace
}  // namespace kelvorpw::test
