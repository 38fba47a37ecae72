#include "frame_test_support.h"

namespace kelvorpw::test {
namespace {

using DitherTest = FrameSourceTest;

// The dither's generator, modelled here one draw at a time: a linear
// congruential step, the draw bits 30..16 of the state.
struct ModelRand {
    std::uint32_t state = 0;
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 32767u);
    }
};

TEST_F(DitherTest, ExpandLevelRepeatsTheThreeBits) {
    const int expected[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    for (int v = 0; v < 8; ++v) EXPECT_EQ(expandLevel(static_cast<std::uint8_t>(v)), expected[v]) << v;
}

TEST_F(DitherTest, TableMatchesTheIntervalsOfTheFourLevels) {
    enum Shape { zero, full, rising };
    struct Range {
        int first, last, base;
        Shape shape;
    };
    const Range ranges[] = {{0, 27, 0, zero},      {28, 81, 0, rising},   {82, 108, 0, full},
                            {109, 127, 1, zero},   {128, 163, 1, rising}, {164, 181, 1, full},
                            {182, 200, 2, zero},   {201, 236, 2, rising}, {237, 254, 2, full},
                            {255, 255, 3, zero}};
    const DitherEntry* table = frames().ditherTable;
    for (const Range& r : ranges) {
        for (int v = r.first; v <= r.last; ++v) {
            EXPECT_EQ(table[v].baseLevel, r.base) << v;
            if (r.shape == zero) {
                EXPECT_EQ(table[v].roundUpThreshold, 0) << v;
            }
            if (r.shape == full) {
                EXPECT_EQ(table[v].roundUpThreshold, 32767) << v;
            }
            if (r.shape == rising) {
                EXPECT_GT(table[v].roundUpThreshold, 0) << v;
                EXPECT_LT(table[v].roundUpThreshold, 32767) << v;
                if (v > r.first) {
                    EXPECT_GT(table[v].roundUpThreshold, table[v - 1].roundUpThreshold) << v;
                }
            }
        }
    }
    const int points[][2] = {{28, 450},  {54, 16082},  {81, 32316},  {128, 673}, {146, 16832},
                             {163, 32093}, {201, 673}, {219, 16832}, {236, 32093}};
    for (const auto& p : points) EXPECT_EQ(table[p[0]].roundUpThreshold, p[1]) << p[0];
}

TEST_F(DitherTest, GeneratorIsTheProjectsOwn) {
    ModelRand model;
    const int first[5] = {38, 7719, 21238, 2437, 8855};  // worked by hand from seed 0
    for (int r : first) EXPECT_EQ(model.next(), r);
    // The four lanes start at the states of the first four draws.
    model = ModelRand{};
    const DitherLanes lanes = ditherLanesAtSeed();
    for (int j = 0; j < 4; ++j) {
        model.next();
        EXPECT_EQ(lanes.state[j], model.state) << j;
    }
    // Grey 54 rounds up (level 1) exactly where the pixel's draw is below its
    // threshold 16082: every pixel shows its own draw, in order.
    std::vector<std::uint8_t> image(kDitheredBytes, 54);
    ditherImage(image.data());
    model = ModelRand{};
    for (int i = 0; i < kDitheredBytes; ++i) {
        ASSERT_EQ(image[i], model.next() < 16082 ? 1 : 0) << i;
    }
    EXPECT_EQ(ditherStateAfterPicture(), model.state);
}

TEST_F(DitherTest, Blue54GivesFirstLine11011) {
    std::vector<std::uint8_t> image(kDitheredBytes + 16, 54);  // 16 guard bytes after the image
    ditherImage(image.data());
    const std::uint8_t expected[5] = {1, 1, 0, 1, 1};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(image[x], expected[x]) << x;
    for (int g = 0; g < 16; ++g) EXPECT_EQ(image[kDitheredBytes + g], 54);
    // exactly one draw per pixel
    ModelRand model;
    for (int i = 0; i < kDitheredBytes; ++i) model.next();
    EXPECT_EQ(frames().randState, model.state);
}

TEST_F(DitherTest, FixedLevelsAndTheFirstDraw) {
    struct Case {
        int grey;
        int level;  // of every pixel except those drawing 32767
    };
    const Case cases[] = {{0, 0}, {27, 0}, {82, 1}, {108, 1}, {109, 1}, {255, 3}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> image(kDitheredBytes, static_cast<std::uint8_t>(c.grey));
        ditherImage(image.data());
        ModelRand model;
        for (int i = 0; i < kDitheredBytes; ++i) {
            int r = model.next();
            int expected = (r == 32767 && (c.grey == 82 || c.grey == 108)) ? 0 : c.level;
            ASSERT_EQ(image[i], expected) << "grey " << c.grey << " pixel " << i;
        }
    }
    std::vector<std::uint8_t> image(kDitheredBytes, 28);
    ditherImage(image.data());
    EXPECT_EQ(image[0], 1);  // draw 38 is below 450
}

TEST_F(DitherTest, BoxMeanDropsTheRemainderAndReadsBlueOnly) {
    // Every 2x2 block holds blue 1, 1, 1, 0; green and red vary wildly.
    for (int y = 0; y < 384; ++y) {
        for (int x = 0; x < 512; ++x) {
            std::uint8_t* p = &rgb[1536 * y + 3 * x];
            p[0] = (x % 2 == 1 && y % 2 == 1) ? 0 : 1;
            p[1] = static_cast<std::uint8_t>(x * 7 + y);
            p[2] = static_cast<std::uint8_t>(255 - x);
        }
    }
    rgb[1536 * 10 + 3 * 20] = 200;  // block (10, 5): 200 + 1 + 1 + 0 = 202 -> 50
    downscaleFrame(ditherA.data());
    for (int i = 0; i < kDitheredBytes; ++i) {
        if (i == 256 * 5 + 10) continue;
        ASSERT_EQ(ditherA[i], 0) << i;
    }
    EXPECT_EQ(ditherA[256 * 5 + 10], 50);
}

TEST_F(DitherTest, SamePictureDithersTheSameWithOthersBetween) {
    ASSERT_TRUE(fixture("png " + dir + "/img_0000.png --kind gradient"));
    ASSERT_TRUE(fixture("png " + dir + "/img_0001.png --kind noise --seed 7"));
    std::vector<std::uint8_t> first(kDitheredBytes), second(kDitheredBytes), other(kDitheredBytes);
    ASSERT_EQ(loadDitheredImage(first.data(), 0), 0);
    ASSERT_EQ(loadDitheredImage(other.data(), 1), 0);
    srand(12345);  // a generator state unlike the one the dither leaves
    ASSERT_EQ(loadDitheredImage(second.data(), 0), 0);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
}

}  // namespace
}  // namespace kelvorpw::test
