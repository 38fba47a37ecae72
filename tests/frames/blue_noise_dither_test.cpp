// The blue-noise dither: its map (a permutation of the ranks, without clumps,
// and the file the generator writes), its table (each grey's share in
// proportion), and its pixels (each rank against its grey's threshold, the
// same in one pass with the downscale, and through decode-ahead).
#include <algorithm>
#include <array>
#include <numeric>

#include "blue_noise_map.h"
#include "frames/blue_noise_map.h"
#include "support/frame_source_fixture.h"
#include "support/test_support.h"

namespace kelvorpw::test {
namespace {

class BlueNoiseDitherTest : public FrameSourceTest {
protected:
    void SetUp() override {
        FrameSourceTest::SetUp();
        frames.settings.dither = DitherMethod::blueNoise;
        buildDitherTable(frames, kPaletteGreyLevels);
    }
};

TEST(BlueNoiseMap, IsAPermutationOfTheRanksWithoutClumps) {
    std::array<int, 4096> seen{};
    for (int i = 0; i < 4096; ++i) ++seen[kBlueNoiseRanks[i]];
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
    // The cells below rank 512 (an eighth) keep apart: no two of them touch,
    // across the tile's edges too (in white noise of that density about 300
    // of the 512 would have a neighbour among the 8 around them).
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            if (blueNoiseRank(x, y) >= 512) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx != 0 || dy != 0) && blueNoiseRank((x + dx + 64) & 63, (y + dy + 64) & 63) < 512)
                        ADD_FAILURE() << "cells " << x << "," << y << " and " << x + dx << "," << y + dy << " touch";
        }
    // At half the cells no 2x2 block is all below or all above (white noise:
    // one block in eight).
    int uniform = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int below = (blueNoiseRank(x, y) < 2048) + (blueNoiseRank(x + 1, y) < 2048) +
                              (blueNoiseRank(x, y + 1) < 2048) + (blueNoiseRank(x + 1, y + 1) < 2048);
            uniform += below == 0 || below == 4;
        }
    EXPECT_LT(uniform, 41);  // under 1 %
}

TEST(BlueNoiseMap, CommittedFileIsTheGeneratorsOutput) {
    const std::string committed = readText(KELVORPW_SOURCE_DIR "/src/frames/blue_noise_map.cpp");
    ASSERT_FALSE(committed.empty());
    EXPECT_EQ(committed, blueNoiseMapSource(makeBlueNoiseRanks()))
        << "src/frames/blue_noise_map.cpp is out of date: cmake --build build --target blue-noise-map";
}

TEST_F(BlueNoiseDitherTest, TableSharesEachGreyInProportion) {
    // Grey g between levels lo and hi rounds up for the ranks r with
    // 8 r + 4 < round((g - lo) / (hi - lo) x 32768), worked by hand:
    struct Known {
        int grey, base, threshold;
    } known[] = {
        {0, 0, 0},         // level 0 itself
        {1, 0, 301},       // 1 / 109 x 32768 = 300.6
        {54, 0, 16234},    // 54 / 109 x 32768 = 16233.7
        {108, 0, 32467},   // 108 / 109 x 32768 = 32467.4
        {109, 1, 0},       // level 1 (109) itself
        {146, 1, 16608},   // 37 / 73 x 32768 = 16608.4
        {182, 2, 0},       // level 2 (182)
        {254, 2, 32319},   // 72 / 73 x 32768 = 32319.1
        {255, 3, 0},       // level 3
    };
    for (const Known& k : known) {
        EXPECT_EQ(frames.ditherTable[k.grey].baseLevel, k.base) << k.grey;
        EXPECT_EQ(frames.ditherTable[k.grey].roundUpThreshold, k.threshold) << k.grey;
    }
    // A flat grey 54 rounds up for ranks 0..2028 (8 x 2028 + 4 = 16228 <
    // 16234): 2029 pixels of each 4096, 12 whole tiles in 256 x 192.
    std::vector<std::uint8_t> image(kDitheredBytes, 54);
    ditherImage(frames, image.data());
    EXPECT_EQ(std::count(image.begin(), image.end(), 1), 12 * 2029);
    EXPECT_EQ(std::count(image.begin(), image.end(), 0), 12 * (4096 - 2029));
}

TEST_F(BlueNoiseDitherTest, PixelsTakeTheirRankAgainstTheirThreshold) {
    // Every grey in turn down the rows and across, so that each grey meets
    // many ranks; each pixel against its rank and the table's entry.
    std::vector<std::uint8_t> image(kDitheredBytes);
    for (int i = 0; i < kDitheredBytes; ++i) image[i] = static_cast<std::uint8_t>((i * 7 + i / 256) % 256);
    const std::vector<std::uint8_t> greys = image;
    ditherImage(frames, image.data());
    for (int i = 0; i < kDitheredBytes; ++i) {
        const DitherEntry& e = frames.ditherTable[greys[i]];
        const int rank = kBlueNoiseRanks[((i / 256) % 64) * 64 + (i % 256) % 64];
        ASSERT_EQ(image[i], e.baseLevel + (8 * rank + 4 < e.roundUpThreshold ? 1 : 0)) << "pixel " << i;
    }
    // The one-pass path gives the same for row pairs that average to these
    // greys (blue g in all four pixels of a block).
    std::vector<std::uint8_t> rows(2 * 1536, 0);
    std::uint32_t packed[256];
    packDitherTable(frames.ditherTable, packed);
    for (int y : {0, 1, 63, 64, 191}) {
        for (int x = 0; x < 512; ++x)
            rows[3 * x] = rows[1536 + 3 * x] = greys[static_cast<std::size_t>(256 * y + x / 2)];
        std::uint8_t line[256];
        downscaleMapDitherLine(&rows[0], &rows[1536], line, packed, y);
        EXPECT_TRUE(std::equal(line, line + 256, image.begin() + 256 * y)) << "line " << y;
    }
}

TEST_F(BlueNoiseDitherTest, DecodeAheadGivesTheSequentialImages) {
    ASSERT_TRUE(fixture("clip " + dir + " --pictures 12 --seed 3"));
    const int requests[] = {0, 1, 2, 2, 3, 9, 4, 5, 11, 0};
    std::vector<std::vector<std::uint8_t>> sequential;
    std::vector<std::uint8_t> target(kDitheredBytes);
    for (int index : requests) {
        ASSERT_FALSE(loadDitheredImage(frames, target.data(), index).failed()) << index;
        sequential.push_back(target);
    }
    frames.settings.decodeAheadWorkers = 3;
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        ASSERT_FALSE(loadDitheredImage(frames, target.data(), requests[i]).failed()) << requests[i];
        EXPECT_TRUE(target == sequential[i]) << "picture " << requests[i];
    }
    // Another method restarts the workers with its own dither.
    frames.settings.dither = DitherMethod::classic;
    buildDitherTable(frames, kPaletteGreyLevels);
    std::vector<std::uint8_t> classic(kDitheredBytes);
    ASSERT_FALSE(loadDitheredImage(frames, classic.data(), 0).failed());
    EXPECT_FALSE(classic == sequential[0]);
    stopDecodeAhead(frames);
    frames.settings.decodeAheadWorkers = 0;
    std::vector<std::uint8_t> alone(kDitheredBytes);
    ASSERT_FALSE(loadDitheredImage(frames, alone.data(), 0).failed());
    EXPECT_TRUE(alone == classic);
}

}  // namespace
}  // namespace kelvorpw::test
