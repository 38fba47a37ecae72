// The palette rewrite: when it falls due, its bytes for both flags, its cost
// with and without /N, and samples and sector changes inside it.
#include "stream_fixture.h"

namespace kelvorpw::test {
namespace {

constexpr double kFar = 1.0e12;

// The 100 bytes of a rewrite, written out: LD C,9Ah, then per entry 0..15 an
// OUTI with the entry's red/blue byte and an OUTD with its green byte, then
// LD C,98h. Level 0..3 is grey 0, 3, 5, 7: 00h/00h, 33h/03h, 55h/05h, 77h/07h.
// Flag 0 shows the high field: entry e (bits 3-2 the high field) gets the
// level e >> 2, so the levels come in runs of four.
const std::vector<std::uint8_t> kHighFieldRewrite = {
    0x0E, 0x9A,
    0xED, 0xA3, 0x00, 0xED, 0xAB, 0x00,  // entries 0-3: level 0
    0xED, 0xA3, 0x00, 0xED, 0xAB, 0x00,
    0xED, 0xA3, 0x00, 0xED, 0xAB, 0x00,
    0xED, 0xA3, 0x00, 0xED, 0xAB, 0x00,
    0xED, 0xA3, 0x33, 0xED, 0xAB, 0x03,  // entries 4-7: level 1
    0xED, 0xA3, 0x33, 0xED, 0xAB, 0x03,
    0xED, 0xA3, 0x33, 0xED, 0xAB, 0x03,
    0xED, 0xA3, 0x33, 0xED, 0xAB, 0x03,
    0xED, 0xA3, 0x55, 0xED, 0xAB, 0x05,  // entries 8-11: level 2
    0xED, 0xA3, 0x55, 0xED, 0xAB, 0x05,
    0xED, 0xA3, 0x55, 0xED, 0xAB, 0x05,
    0xED, 0xA3, 0x55, 0xED, 0xAB, 0x05,
    0xED, 0xA3, 0x77, 0xED, 0xAB, 0x07,  // entries 12-15: level 3
    0xED, 0xA3, 0x77, 0xED, 0xAB, 0x07,
    0xED, 0xA3, 0x77, 0xED, 0xAB, 0x07,
    0xED, 0xA3, 0x77, 0xED, 0xAB, 0x07,
    0x0E, 0x98,
};
// Flag 1 shows the low field: entry e (bits 1-0 the low field) gets the level
// e AND 3, so the four levels repeat.
const std::vector<std::uint8_t> kLowFieldRewrite = {
    0x0E, 0x9A,
    0xED, 0xA3, 0x00, 0xED, 0xAB, 0x00,  // entry 0: level 0
    0xED, 0xA3, 0x33, 0xED, 0xAB, 0x03,  // entry 1: level 1
    0xED, 0xA3, 0x55, 0xED, 0xAB, 0x05,  // entry 2: level 2
    0xED, 0xA3, 0x77, 0xED, 0xAB, 0x07,  // entry 3: level 3
    0xED, 0xA3, 0x00, 0xED, 0xAB, 0x00,  // entries 4-7
    0xED, 0xA3, 0x33, 0xED, 0xAB, 0x03,
    0xED, 0xA3, 0x55, 0xED, 0xAB, 0x05,
    0xED, 0xA3, 0x77, 0xED, 0xAB, 0x07,
    0xED, 0xA3, 0x00, 0xED, 0xAB, 0x00,  // entries 8-11
    0xED, 0xA3, 0x33, 0xED, 0xAB, 0x03,
    0xED, 0xA3, 0x55, 0xED, 0xAB, 0x05,
    0xED, 0xA3, 0x77, 0xED, 0xAB, 0x07,
    0xED, 0xA3, 0x00, 0xED, 0xAB, 0x00,  // entries 12-15
    0xED, 0xA3, 0x33, 0xED, 0xAB, 0x03,
    0xED, 0xA3, 0x55, 0xED, 0xAB, 0x05,
    0xED, 0xA3, 0x77, 0xED, 0xAB, 0x07,
    0x0E, 0x98,
};

class PaletteFlipTest : public StreamFixture {
protected:
    // A frame pair that began `elapsed` T-states ago.
    void pairStartedBefore(std::int64_t elapsed) {
        stream.palette.frameStartCycles = TStates(stream.clock.cycles.count() - elapsed);
        stream.palette.flipDone = false;
    }
};

TEST_F(PaletteFlipTest, DueFrom119472TStatesOnAndOncePerAttempt) {
    startAt(1, 20, 500000, kFar);
    pairStartedBefore(119471);
    paletteFlipIfDue(stream);
    EXPECT_EQ(stream.ring.ringPos, 512 + 20);
    EXPECT_EQ(stream.clock.cycles.count(), 500000);
    EXPECT_FALSE(stream.palette.flipDone);

    stream.clock.cycles += TStates(1);  // 119472 since the pair began
    paletteFlipIfDue(stream);
    EXPECT_EQ(ringBytes(512 + 20), kHighFieldRewrite);  // the first flip shows the high field
    EXPECT_TRUE(stream.palette.flipDone);
    EXPECT_TRUE(stream.palette.paletteFlag);

    const std::int32_t end = stream.ring.ringPos;
    paletteFlipIfDue(stream);
    EXPECT_EQ(stream.ring.ringPos, end);
    EXPECT_TRUE(stream.palette.paletteFlag);
}

TEST_F(PaletteFlipTest, DueRuleHoldsPastThe32BitRange) {
    // A pair that began past 2^31 - 1 T-states: the same 119472 from its start.
    startAt(1, 20, 2147483647LL + 200000, kFar);
    pairStartedBefore(0);
    paletteFlipIfDue(stream);
    EXPECT_EQ(stream.ring.ringPos, 512 + 20);
    stream.clock.cycles += TStates(119471);
    paletteFlipIfDue(stream);
    EXPECT_EQ(stream.ring.ringPos, 512 + 20);
    stream.clock.cycles += TStates(1);
    paletteFlipIfDue(stream);
    EXPECT_EQ(ringBytes(512 + 20), kHighFieldRewrite);
}

struct RewriteCase {
    bool flag;  // the low field
    int vdpWait;
    std::int64_t cost;
};

TEST_F(PaletteFlipTest, RewriteBytesAndCost) {
    const RewriteCase cases[] = {{false, 1, 624}, {true, 1, 624}, {false, 0, 592}, {true, 0, 592}};
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << " vdpWait " << c.vdpWait);
        fresh();
        stream.clock.vdpWait = c.vdpWait;
        stream.palette.paletteFlag = c.flag;
        startAt(0, 0, 300000, kFar);
        pairStartedBefore(200000);
        paletteFlipIfDue(stream);
        EXPECT_EQ(ringBytes(0), (c.flag ? kLowFieldRewrite : kHighFieldRewrite));
        EXPECT_EQ(stream.clock.cycles.count(), 300000 + c.cost);
        EXPECT_EQ(stream.palette.paletteFlag, !c.flag);
        EXPECT_EQ(stream.packer.sectorFill, 100);
    }
}

TEST_F(PaletteFlipTest, SamplesFallBetweenPaletteInstructions) {
    // Due 35 T-states on: after LD C,9Ah (8) and the first OUTI (19) the
    // test 27 + 8 >= 35 puts the sample between that OUTI and its OUTD.
    startAt(0, 0, 10000, 10035.0);
    pairStartedBefore(119472);
    paletteFlipIfDue(stream);

    const StreamRead read = readStream(ring_.data(), static_cast<std::size_t>(stream.ring.ringPos),
                                       {.shape = StreamShape::bareCode, .listInstructions = true});
    ASSERT_EQ(read.error, "");
    const std::vector<ReadInstruction>& seq = read.instructions;
    ASSERT_GE(seq.size(), 4u);
    EXPECT_STREQ(kStreamTemplates[seq[1].tpl].name, "OUTI");
    EXPECT_EQ(seq[2].tpl, kSampleTemplate);
    EXPECT_EQ(seq[2].operand, waveByte(0));
    EXPECT_STREQ(kStreamTemplates[seq[3].tpl].name, "OUTD");

    std::vector<std::uint8_t> palette;
    int samples = 0;
    for (const ReadInstruction& d : seq) {
        if (d.tpl == kSampleTemplate) {
            EXPECT_EQ(d.operand, waveByte(samples));
            ++samples;
        } else {
            palette.insert(palette.end(), ring_.begin() + d.offset, ring_.begin() + d.offset + d.length);
        }
    }
    EXPECT_EQ(palette, kHighFieldRewrite);
    EXPECT_EQ(samples, 3);  // due at 35, 262.3 and 489.5 T-states into the rewrite
    EXPECT_EQ(stream.clock.samplesOut.count(), samples);
    EXPECT_EQ(stream.clock.cycles.count(), 10000 + 624 + 20 * samples);
    EXPECT_EQ(read.cycles, 624 + 20 * samples);
}

TEST_F(PaletteFlipTest, RewriteCrossingASectorGoesOnAfterTheTrailer) {
    // LD C (2 bytes) and eight 3-byte instructions take 480..505; the ninth
    // does not fit, so 2 filler bytes and the trailer close the sector.
    startAt(4, 480, 700000, kFar);
    pairStartedBefore(130000);
    paletteFlipIfDue(stream);

    const std::vector<std::uint8_t> rewrite = kHighFieldRewrite;
    std::vector<std::uint8_t> expected(rewrite.begin(), rewrite.begin() + 26);
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0xC3, 0x00, 0x94});
    expected.insert(expected.end(), rewrite.begin() + 26, rewrite.end());
    EXPECT_EQ(ringBytes(4 * 512 + 480), expected);
    EXPECT_EQ(stream.clock.cycles.count(), 700000 + 624 + 2 * 5 + 167);
    EXPECT_EQ(stream.packer.sectorFill, 74);
}

}  // namespace
}  // namespace kelvorpw::test
