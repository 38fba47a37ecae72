// A long seeded random sequence of templates, lone samples and palette
// rewrites, decoded afterwards sector by sector from the ring.
#include <random>

#include "stream_fixture.h"

namespace kelvorpw::test {
namespace {

using Member = InstructionTemplate Templates::*;

class StreamWalk : public StreamFixture, public ::testing::WithParamInterface<int> {};

TEST_P(StreamWalk, SectorsHoldWholeInstructionsAndTheCountedCostsAddUp) {
    const int vdpWait = GetParam();
    stream.clock.vdpWait = vdpWait;
    // Each template with the byte the caller patches (-1: none).
    const struct { Member tpl; int patch; } pool[] = {
        {&Templates::tplVdpCtrl, 1}, {&Templates::tplRegIndirect, 1}, {&Templates::tplLoadE, 1},
        {&Templates::tplOutCE, -1},  {&Templates::tplOutE98, -1},     {&Templates::tplOutiData, 2},
        {&Templates::tplOutdData, 2}, {&Templates::tplLdC9A, -1},     {&Templates::tplLdC98, -1},
        {&Templates::tplNop, -1},     {&Templates::tplDelay17, -1},   {&Templates::tplDelay40, -1},
        {&Templates::tplDelay189, -1}, {&Templates::tplJumpFrameEnd, -1},
    };
    std::mt19937 rng(20261222u + static_cast<unsigned>(vdpWait));
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(pool)) + 1);
    std::uniform_int_distribution<int> byte(0, 255);

    StreamState& s = stream;
    for (int step = 0; step < 8000; ++step) {
        const int k = pick(rng);
        if (k < static_cast<int>(std::size(pool))) {
            InstructionTemplate& tpl = s.tpl.*pool[k].tpl;
            if (pool[k].patch >= 0) tpl.bytes[pool[k].patch] = static_cast<std::uint8_t>(byte(rng));
            emitTemplate(stream, tpl);
        } else if (k == static_cast<int>(std::size(pool))) {
            // A lone sample, as the delay fill emits one once it is due.
            if (s.clock.nextSampleAt.value() - static_cast<double>(s.clock.cycles.count() + 8) <= 0.0) emitSample(stream);
        } else if (byte(rng) < 8) {
            s.palette.frameStartCycles = TStates(s.clock.cycles.count() - 119472);
            s.palette.flipDone = false;
            paletteFlipIfDue(stream);
        }
        ASSERT_EQ(s.packer.sectorFill, s.ring.ringPos % 512) << "step " << step;
    }
    ASSERT_GT(s.ring.ringPos, 20 * 512);
    ASSERT_LT(s.clock.audioCursor, Samples(kSoundSamples));

    const StreamRead read = readStream(ring_.data(), static_cast<std::size_t>(s.ring.ringPos),
                                       {.shape = StreamShape::sectorsSoFar, .vdpWait = vdpWait,
                                        .listInstructions = true});
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.cycles, s.clock.cycles.count());

    // Samples: the wave bytes in order. Sample k is due k periods in. An
    // instruction sample starts no more than 8 T-states before that, nor long
    // after it; the one that follows its own sector change (the trailer took
    // the sample before it) comes up to 45.3 T-states earlier, as
    // 182 + 8 - 227.27 allows. The sector change starts with the filler f: a
    // sample trailer when the sample is due at most 176 T-states after it,
    // a plain one otherwise; f is taken as all zero bytes before the trailer
    // (at most 3), which bounds the plain case from below.
    std::int32_t k = 0;
    int trailers = 0;
    int previous = 0;
    for (const ReadInstruction& d : read.instructions) {
        const double due = k * samplePeriod.value();
        const double lead = due - static_cast<double>(d.start + 8);
        if (d.tpl == kSampleTemplate) {
            EXPECT_EQ(d.operand, waveByte(k)) << "sample " << k;
            EXPECT_LE(lead, previous == kTrailerWithSample ? 45.3 : 1e-6) << "sample " << k;
            EXPECT_GT(lead, -400.0) << "sample " << k;
            ++k;
        } else if (d.tpl < 0) {
            int zeros = 0;
            while (zeros < 3 && ring_[static_cast<std::size_t>(d.offset - 1 - zeros)] == 0) ++zeros;
            const double gap = due - static_cast<double>(d.start);
            if (d.tpl == kTrailerWithSample) {
                EXPECT_EQ(d.operand, waveByte(k)) << "trailer sample " << k;
                EXPECT_LE(gap, 176.0 + 1e-6) << "trailer sample " << k;
                ++k;
            } else {
                EXPECT_GT(gap, 176.0 - 5 * zeros - 1e-6) << "plain trailer before sample " << k;
            }
            ++trailers;
        }
        previous = d.tpl;
    }
    EXPECT_EQ(trailers, s.ring.ringPos / 512);
    EXPECT_EQ(k, s.clock.samplesOut.count());
    EXPECT_EQ(k, s.clock.frameSamples.count());
    EXPECT_EQ(s.clock.audioCursor, Samples(k));
}

INSTANTIATE_TEST_SUITE_P(VdpWait, StreamWalk, ::testing::Values(1, 0),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param ? std::string("Normal") : std::string("NoWait");
                         });

}  // namespace
}  // namespace kelvorpw::test
