#include "support/frame_source_fixture.h"

namespace kelvorpw::test {
namespace {

using PackerTest = FrameSourceTest;

TEST_F(PackerTest, FieldsFollowPackOrder) {
    struct Case {
        PackOrder order;
        std::uint8_t a0, a1, b0, b1;
        std::uint8_t byte0;
    };
    const Case cases[] = {
        {PackOrder::firstHigh, 3, 3, 0, 0, 0xCC},
        {PackOrder::firstLow, 3, 3, 0, 0, 0x33},
        {PackOrder::firstHigh, 1, 2, 3, 0, 0x78},
        {PackOrder::firstLow, 1, 2, 3, 0, 0xD2},
    };
    std::vector<std::uint8_t> a(kDitheredBytes), b(kDitheredBytes), target(kPackedFrameBytes);
    for (const Case& c : cases) {
        for (int i = 0; i < kDitheredBytes; i += 2) {
            a[i] = c.a0, a[i + 1] = c.a1;
            b[i] = c.b0, b[i + 1] = c.b1;
        }
        packPair(a.data(), b.data(), c.order, target.data());
        for (int k = 0; k < kPackedFrameBytes; ++k) ASSERT_EQ(target[k], c.byte0) << k;
    }
}

TEST_F(PackerTest, PixelPlacement) {
    std::vector<std::uint8_t> a(kDitheredBytes, 0), b(kDitheredBytes, 0), target(kPackedFrameBytes);
    a[256 * 191 + 255] = 3;
    b[256 * 191 + 255] = 1;  // pixel (255, 191)
    a[256 * 1 + 0] = 2;
    b[256 * 1 + 0] = 3;  // pixel (0, 1)
    packPair(a.data(), b.data(), PackOrder::firstHigh, target.data());
    EXPECT_EQ(target[24575], 0x0D);  // low nibble: a high field, b low field
    EXPECT_EQ(target[128], 0xB0);    // high nibble
    for (int k = 0; k < kPackedFrameBytes; ++k)
        if (k != 24575 && k != 128) {
            ASSERT_EQ(target[k], 0) << k;
        }
}

TEST_F(PackerTest, FieldsPackLikeTheWholePictures) {
    // By hand: levels 1, 2 make field byte 12h, levels 3, 0 make 30h; as the
    // high picture over a low one of 0, 0 and 1, 1 they give 48h and D1h.
    std::vector<std::uint8_t> line(256, 0), field(128), other(128);
    line[0] = 1, line[1] = 2, line[2] = 3, line[3] = 0;
    packFieldLine(line.data(), field.data());
    EXPECT_EQ(field[0], 0x12);
    EXPECT_EQ(field[1], 0x30);
    std::vector<std::uint8_t> low(256, 0);
    low[2] = 1, low[3] = 1;
    packFieldLine(low.data(), other.data());
    std::vector<std::uint8_t> high(kPackedFrameBytes, 0), lowFields(kPackedFrameBytes, 0), target(kPackedFrameBytes);
    std::copy(field.begin(), field.end(), high.begin());
    std::copy(other.begin(), other.end(), lowFields.begin());
    packFields(high.data(), lowFields.data(), target.data());
    EXPECT_EQ(target[0], 0x48);
    EXPECT_EQ(target[1], 0xD1);

    // Against packPair on pictures of every level pattern, both orders.
    std::vector<std::uint8_t> a(kDitheredBytes), b(kDitheredBytes), fieldsA(kPackedFrameBytes),
        fieldsB(kPackedFrameBytes), expected(kPackedFrameBytes);
    std::uint32_t x = 7;
    for (int i = 0; i < kDitheredBytes; ++i) {
        x = x * 1664525u + 1013904223u;
        a[i] = static_cast<std::uint8_t>(x >> 30);
        b[i] = static_cast<std::uint8_t>((x >> 20) & 3);
    }
    for (int y = 0; y < 192; ++y) {
        packFieldLine(a.data() + 256 * y, fieldsA.data() + 128 * y);
        packFieldLine(b.data() + 256 * y, fieldsB.data() + 128 * y);
    }
    packPair(a.data(), b.data(), PackOrder::firstHigh, expected.data());
    packFields(fieldsA.data(), fieldsB.data(), target.data());
    EXPECT_TRUE(target == expected);
    packPair(a.data(), b.data(), PackOrder::firstLow, expected.data());
    packFields(fieldsB.data(), fieldsA.data(), target.data());
    EXPECT_TRUE(target == expected);
}

TEST_F(PackerTest, LoadFramePairPacksUnderTheGivenOrderAndLeavesAFailedTargetAlone) {
    ASSERT_TRUE(fixture("png " + dir + "/img_0000.png --value 255"));  // level 3 everywhere
    ASSERT_TRUE(fixture("png " + dir + "/img_0001.png --value 0"));    // level 0 everywhere
    std::vector<std::uint8_t> target(kPackedFrameBytes, 0x5A);
    ASSERT_FALSE(loadFramePair(frames, 0, target.data(), PackOrder::firstHigh, kDecodeAheadUnlimited).failed());
    EXPECT_EQ(target, std::vector<std::uint8_t>(kPackedFrameBytes, 0xCC));  // picture 0 in the high field
    ASSERT_FALSE(loadFramePair(frames, 0, target.data(), PackOrder::firstLow, kDecodeAheadUnlimited).failed());
    EXPECT_EQ(target, std::vector<std::uint8_t>(kPackedFrameBytes, 0x33));  // and in the low field
    // Decoding ahead no further than picture 1 changes nothing in the result.
    ASSERT_FALSE(loadFramePair(frames, 0, target.data(), PackOrder::firstHigh, 1).failed());
    EXPECT_EQ(target, std::vector<std::uint8_t>(kPackedFrameBytes, 0xCC));

    // picture 2 is missing: pair 1 fails after loading picture 1, pair 2 at once
    for (int n : {1, 2}) {
        std::vector<std::uint8_t> before = target;
        std::string text =
            consoleOf([&] { EXPECT_EQ(describe(loadFramePair(frames, n, target.data(), PackOrder::firstLow, kDecodeAheadUnlimited)),
                                      "unreadable " + picturePath(frames, 2)); });
        EXPECT_EQ(text, "");
        EXPECT_EQ(target, before);
    }
    EXPECT_EQ(ditherA, std::vector<std::uint8_t>(kDitheredBytes, 0));  // picture 1 of the first failure
}

}  // namespace
}  // namespace kelvorpw::test
