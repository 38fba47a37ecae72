#include "support/frame_source_fixture.h"

namespace kelvorpw::test {
namespace {

using DitherTest = FrameSourceTest;

// The generator as the rule writes it, one draw at a time: state = state *
// 214013 + 2531011 (mod 2^32), the draw bits 30..16 of the state. Checked
// below against draws worked out apart from the code.
struct ModelRand {
    std::uint32_t state = 0;
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 32767u);
    }
};

// Draws after dither::srand(frames, 0), worked out from the rule with exact integer arithmetic
// outside this code; the draw of pixel n is draw n. By hand for the first:
// 0 * 214013 + 2531011 = 0x00269EC3, bits 30..16 = 0x26 = 38; then
// 0x00269EC3 * 214013 + 2531011 = 0x1E278E7A (mod 2^32), 0x1E27 = 7719.
struct KnownDraw {
    int pixel;
    int draw;
};
const KnownDraw kKnownDraws[] = {
    {0, 38},        {1, 7719},      {2, 21238},     {3, 2437},      {4, 8855},      {5, 11797},
    {6, 8365},      {7, 32285},     {255, 24497},   {256, 9334},    {257, 30477},   {258, 18120},
    {259, 17025},   {511, 23031},   {512, 18697},   {12345, 15169}, {49150, 13454}, {49151, 28070},
};
// The states of the first four draws (where the four lanes start) and the state
// after a picture's 49152 draws, worked out the same way.
const std::uint32_t kFirstStates[4] = {0x00269EC3u, 0x1E278E7Au, 0xD2F65B55u, 0x098520C4u};
constexpr std::uint32_t kStateAfterPicture = 0x6DA6C000u;

// Grey values whose table entries are worked out by hand (the table test below
// checks the table holds them): base level and round-up threshold.
struct KnownGrey {
    int grey, base, threshold;
};
const KnownGrey kKnownGreys[] = {
    {0, 0, 0},       {27, 0, 0},     {28, 0, 450},    {54, 0, 16082},   {81, 0, 32316},
    {82, 0, 32767},  {108, 0, 32767}, {109, 1, 0},    {128, 1, 673},    {146, 1, 16832},
    {163, 1, 32093}, {201, 2, 673},  {219, 2, 16832}, {236, 2, 32093},  {255, 3, 0},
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
    const DitherEntry* table = frames.ditherTable;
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
    for (const KnownGrey& g : kKnownGreys) {
        EXPECT_EQ(table[g.grey].baseLevel, g.base) << g.grey;
        EXPECT_EQ(table[g.grey].roundUpThreshold, g.threshold) << g.grey;
    }
}

TEST_F(DitherTest, GeneratorIsTheProjectsOwn) {
    // The model keeps to the worked-out draws, lane start and end state.
    ModelRand model;
    std::vector<int> draws(kDitheredBytes);
    for (int& r : draws) r = model.next();
    for (const KnownDraw& k : kKnownDraws) EXPECT_EQ(draws[k.pixel], k.draw) << k.pixel;
    EXPECT_EQ(model.state, kStateAfterPicture);
    // The code's four lanes start at the states of the first four draws, and a
    // picture leaves the generator where 49152 draws do.
    const DitherLanes lanes = ditherLanesAtSeed();
    for (int j = 0; j < 4; ++j) EXPECT_EQ(lanes.state[j], kFirstStates[j]) << j;
    EXPECT_EQ(ditherStateAfterPicture(), kStateAfterPicture);
}

TEST_F(DitherTest, PixelsTakeTheirOwnDrawAgainstTheirThreshold) {
    // Worked by hand from the draws above: grey 54 (base 0, threshold 16082)
    // rounds up where the draw is below 16082; grey 236 (base 2, threshold
    // 32093) everywhere but at pixel 7, whose draw 32285 is not below it;
    // grey 81 (base 0, 32316) everywhere, pixel 7 included.
    struct Case {
        int pixel, level54, level236, level81;
    };
    const Case cases[] = {
        {0, 1, 3, 1},     {1, 1, 3, 1},     {2, 0, 3, 1},     {3, 1, 3, 1},     {4, 1, 3, 1},
        {5, 1, 3, 1},     {6, 1, 3, 1},     {7, 0, 2, 1},     {255, 0, 3, 1},   {256, 1, 3, 1},
        {257, 0, 3, 1},   {258, 0, 3, 1},   {259, 0, 3, 1},   {511, 0, 3, 1},   {512, 0, 3, 1},
        {12345, 1, 3, 1}, {49150, 1, 3, 1}, {49151, 0, 3, 1},
    };
    std::vector<std::uint8_t> grey54(kDitheredBytes, 54), grey236(kDitheredBytes, 236), grey81(kDitheredBytes, 81);
    ditherImage(frames, grey54.data());
    ditherImage(frames, grey236.data());
    ditherImage(frames, grey81.data());
    for (const Case& c : cases) {
        EXPECT_EQ(grey54[c.pixel], c.level54) << c.pixel;
        EXPECT_EQ(grey236[c.pixel], c.level236) << c.pixel;
        EXPECT_EQ(grey81[c.pixel], c.level81) << c.pixel;
    }
}

TEST_F(DitherTest, EveryPixelFollowsTheModel) {
    // The hand-known greys in turn, 15 of them so that the pattern runs across
    // the four lanes and the line ends; each pixel against the model's draw
    // and the worked-out table entry.
    std::vector<std::uint8_t> image(kDitheredBytes);
    constexpr int kGreys = sizeof kKnownGreys / sizeof kKnownGreys[0];
    for (int i = 0; i < kDitheredBytes; ++i) image[i] = static_cast<std::uint8_t>(kKnownGreys[i % kGreys].grey);
    ditherImage(frames, image.data());
    ModelRand model;
    for (int i = 0; i < kDitheredBytes; ++i) {
        const KnownGrey& g = kKnownGreys[i % kGreys];
        const int expected = g.base + (model.next() < g.threshold ? 1 : 0);
        ASSERT_EQ(image[i], expected) << "pixel " << i << " grey " << g.grey;
    }
    EXPECT_EQ(frames.randState, kStateAfterPicture);
}

TEST_F(DitherTest, OnePassDownscaleAndDitherMatchesTheWorkedPixels) {
    // Two row pairs of 512 pixels; block x of the first pair has blue values
    // g, g + 1, g + 1, g + 1 (sum 4g + 3, so grey g) with g = 54, red and green
    // 255; the second pair averages to 146 (base 1, threshold 16832). Lines 0
    // and 1 take draws 0..255 and 256..511.
    std::vector<std::uint8_t> rows(4 * 1536, 255);
    for (int x = 0; x < 512; ++x) {
        for (int r = 0; r < 2; ++r) {
            const int g = r == 0 ? 54 : 146;
            rows[(2 * r) * 1536 + 3 * x] = static_cast<std::uint8_t>(x % 2 == 0 ? g : g + 1);
            rows[(2 * r + 1) * 1536 + 3 * x] = static_cast<std::uint8_t>(g + 1);
        }
    }
    std::uint32_t packed[256];
    packDitherTable(frames.ditherTable, packed);
    DitherLanes lanes = ditherLanesAtSeed();
    std::uint8_t lines[2][256];
    downscaleDitherLine(&rows[0], &rows[1536], lines[0], packed, lanes);
    downscaleDitherLine(&rows[2 * 1536], &rows[3 * 1536], lines[1], packed, lanes);
    const std::uint8_t line0[8] = {1, 1, 0, 1, 1, 1, 1, 0};  // draws 38 .. 32285 against 16082
    for (int x = 0; x < 8; ++x) EXPECT_EQ(lines[0][x], line0[x]) << x;
    EXPECT_EQ(lines[0][255], 0);  // draw 24497
    // draws 9334, 30477, 18120, 17025, 2630, 20252, 1372, 2245 against 16832
    const std::uint8_t line1[8] = {2, 1, 1, 1, 2, 1, 2, 2};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(lines[1][x], line1[x]) << x;
    EXPECT_EQ(lines[1][255], 1);  // draw 23031
    // The lanes stand at the draws of the third line's first four pixels.
    const std::uint32_t third[4] = {0x490968C3u, 0xDF27307Au, 0x5CFF7555u, 0x2451D2C4u};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(lanes.state[j], third[j]) << j;
}

TEST_F(DitherTest, FixedLevelsAndTheFirstDraw) {
    struct Case {
        int grey;
        int level;  // of every pixel except those drawing 32767
    };
    const Case cases[] = {{0, 0}, {27, 0}, {82, 1}, {108, 1}, {109, 1}, {255, 3}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> image(kDitheredBytes, static_cast<std::uint8_t>(c.grey));
        ditherImage(frames, image.data());
        ModelRand model;
        for (int i = 0; i < kDitheredBytes; ++i) {
            int r = model.next();
            int expected = (r == 32767 && (c.grey == 82 || c.grey == 108)) ? 0 : c.level;
            ASSERT_EQ(image[i], expected) << "grey " << c.grey << " pixel " << i;
        }
    }
    std::vector<std::uint8_t> image(kDitheredBytes, 28);
    ditherImage(frames, image.data());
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
    downscaleFrame(frames, ditherA.data());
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
    ASSERT_FALSE(loadDitheredImage(frames, first.data(), 0).failed());
    ASSERT_FALSE(loadDitheredImage(frames, other.data(), 1).failed());
    dither::srand(frames, 12345);  // a generator state unlike the one the dither leaves
    ASSERT_FALSE(loadDitheredImage(frames, second.data(), 0).failed());
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
}

}  // namespace
}  // namespace kelvorpw::test
