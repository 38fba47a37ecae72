#include "support/frame_source_fixture.h"

namespace kelvorpw::test {
namespace {

using PackerTest = FrameSourceTest;

TEST_F(PackerTest, FieldsFollowPackOrder) {
    struct Case {
        std::uint8_t order;
        std::uint8_t a0, a1, b0, b1;
        std::uint8_t byte0;
    };
    const Case cases[] = {
        {0, 3, 3, 0, 0, 0xCC}, {1, 3, 3, 0, 0, 0x33}, {0, 1, 2, 3, 0, 0x78}, {1, 1, 2, 3, 0, 0xD2},
    };
    std::vector<std::uint8_t> a(kDitheredBytes), b(kDitheredBytes), target(kPackedFrameBytes);
    for (const Case& c : cases) {
        for (int i = 0; i < kDitheredBytes; i += 2) {
            a[i] = c.a0, a[i + 1] = c.a1;
            b[i] = c.b0, b[i + 1] = c.b1;
        }
        packFrames(a.data(), b.data(), c.order, target.data());
        for (int k = 0; k < kPackedFrameBytes; ++k) ASSERT_EQ(target[k], c.byte0) << k;
    }
}

TEST_F(PackerTest, PixelPlacement) {
    std::vector<std::uint8_t> a(kDitheredBytes, 0), b(kDitheredBytes, 0), target(kPackedFrameBytes);
    a[256 * 191 + 255] = 3;
    b[256 * 191 + 255] = 1;  // pixel (255, 191)
    a[256 * 1 + 0] = 2;
    b[256 * 1 + 0] = 3;  // pixel (0, 1)
    packFrames(a.data(), b.data(), 0, target.data());
    EXPECT_EQ(target[24575], 0x0D);  // low nibble: a high field, b low field
    EXPECT_EQ(target[128], 0xB0);    // high nibble
    for (int k = 0; k < kPackedFrameBytes; ++k)
        if (k != 24575 && k != 128) {
            ASSERT_EQ(target[k], 0) << k;
        }
}

TEST_F(PackerTest, LoadFramePairPacksUnderTheGivenOrderAndLeavesAFailedTargetAlone) {
    ASSERT_TRUE(fixture("png " + dir + "/img_0000.png --value 255"));  // level 3 everywhere
    ASSERT_TRUE(fixture("png " + dir + "/img_0001.png --value 0"));    // level 0 everywhere
    std::vector<std::uint8_t> target(kPackedFrameBytes, 0x5A);
    ASSERT_EQ(loadFramePair(0, target.data(), 0, kDecodeAheadUnlimited), 0);
    EXPECT_EQ(target, std::vector<std::uint8_t>(kPackedFrameBytes, 0xCC));  // picture 0 in the high field
    ASSERT_EQ(loadFramePair(0, target.data(), 1, kDecodeAheadUnlimited), 0);
    EXPECT_EQ(target, std::vector<std::uint8_t>(kPackedFrameBytes, 0x33));  // and in the low field
    // Decoding ahead no further than picture 1 changes nothing in the result.
    ASSERT_EQ(loadFramePair(0, target.data(), 0, 1), 0);
    EXPECT_EQ(target, std::vector<std::uint8_t>(kPackedFrameBytes, 0xCC));

    // picture 2 is missing: pair 1 fails after loading picture 1, pair 2 at once
    for (int n : {1, 2}) {
        std::vector<std::uint8_t> before = target;
        std::string text =
            consoleOf([&] { EXPECT_EQ(loadFramePair(n, target.data(), 1, kDecodeAheadUnlimited), -1); });
        EXPECT_EQ(text, picturePath(2) + "\n画像ファイルの読み込みに失敗しました\n");
        EXPECT_EQ(target, before);
    }
    EXPECT_EQ(ditherA, std::vector<std::uint8_t>(kDitheredBytes, 0));  // picture 1 of the first failure
}

}  // namespace
}  // namespace kelvorpw::test
