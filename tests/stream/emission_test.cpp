// The cycle clock and the sector packer, driven through emitTimed /
// emitTemplate / emitSample and checked on the ring bytes and clock fields.
#include "stream_fixture.h"

namespace kelvorpw::test {
namespace {

using Member = InstructionTemplate Templates::*;

constexpr double kFar = 1.0e12;  // no sample due, no sample trailer

class Emission : public StreamFixture {};

// Each template against the reader's model of it: the bytes (patched byte 0)
// and the cost, with and without the VDP wait.
struct CostCase {
    // A pointer to member rather than a template reference: the table names the template once and
    // it is looked up in the fixture's current stream when the case runs.
    Member tpl;
    int model;
};

// Each template is placed at sector 3, fill 100, with no sample due, so neither a sample nor a
// trailer can mix with its bytes. startAt takes sector, fill, cycles and the next sample time, and
// the ring offset to read back is therefore 3 * 512 + 100.
TEST_F(Emission, EveryTemplateHasItsBytesAndCountedCost) {
    const CostCase cases[] = {
        {&Templates::tplVdpCtrl, kVdpControlTemplate},   {&Templates::tplRegIndirect, kRegIndirectTemplate},
        {&Templates::tplLoadE, kLoadETemplate},          {&Templates::tplOutCE, kOutCETemplate},
        {&Templates::tplOutE98, kOutE98Template},        {&Templates::tplOutiData, kOutiTemplate},
        {&Templates::tplOutdData, kOutdTemplate},        {&Templates::tplLdC9A, kLdC9ATemplate},
        {&Templates::tplLdC98, kLdC98Template},          {&Templates::tplNop, kNopTemplate},
        {&Templates::tplDelay17, kAddIxTemplate},        {&Templates::tplDelay40, kExSpTemplate},
        {&Templates::tplDelay189, kCallDelayTemplate},   {&Templates::tplJumpFrameEnd, kJpFrameEndTemplate},
    };
    for (const CostCase& c : cases) {
        const StreamTemplate& model = kStreamTemplates[c.model];
        for (int wait : {1, 0}) {
            SCOPED_TRACE(std::string(model.name) + (wait ? "" : " /N"));
            stream.clock.vdpWait = wait;
            startAt(3, 100, 5000, kFar);
            emitTemplate(stream, stream.tpl.*c.tpl);
            EXPECT_EQ(ringBytes(3 * 512 + 100), templateBytes(model));
            // The wait is added only for templates the model marks with vdpWait. The others must
            // cost the same in both passes, which catches a wait charged to an instruction that
            // does not touch the VDP.
            EXPECT_EQ(stream.clock.cycles.count(), 5000 + model.cost + (model.vdpWait ? wait : 0));
            EXPECT_EQ(stream.packer.sectorFill, 100 + model.length);
        }
    }
    // A lone sample costs the same whatever vdpWait is.
    for (int wait : {1, 0}) {
        stream.clock.vdpWait = wait;
        startAt(3, 100, 5000, 5000.0);
        // emitSample is called directly, so this measures the sample alone, with no template after
        // it and no due test before it.
        emitSample(stream);
        EXPECT_EQ(stream.clock.cycles.count(), 5000 + kStreamTemplates[kSampleTemplate].cost);
    }
}

struct DueCase {
    const char* name;
    std::int64_t cycles;
    double nextSampleAt;
    bool sampleFirst;
};

// The test is cycles + 8 >= nextSampleAt, made before the template is emitted. With a period of
// about 227.27, a clock of 219 gives 227 and the NOP goes alone, while 220 gives 228 and the
// sample goes first. Equality counts as due: 715901 + 8 meets 715909 exactly.
TEST_F(Emission, SampleGoesFirstWhenCyclesPlus8ReachesItsDueTime) {
    const DueCase cases[] = {
        {"227 below 227.27", 219, samplePeriod.value(), false},
        {"228 above 227.27", 220, samplePeriod.value(), true},
        {"first template of the stream", 0, 0.0, true},
        {"exactly equal", 715901, 715909.0, true},
        {"one below equal", 715900, 715909.0, false},
        {"overdue", 5000, 1000.5, true},
        // cycles + 8 past 2^31 - 1 is formed in 64 bits (it would wrap in 32).
        {"past the 32-bit range, equal", 2147483645, 2147483653.0, true},
        {"past the 32-bit range, one below", 2147483644, 2147483653.0, false},
    };
    for (const DueCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        startAt(0, 0, c.cycles, c.nextSampleAt);
        // A nonzero start separates the two counters: after one sample samplesOut reads 8 and
        // frameSamples reads 1.
        stream.clock.samplesOut = Samples(7);
        emitTemplate(stream, stream.tpl.tplNop);
        const CycleClock& clock = stream.clock;
        if (c.sampleFirst) {
            EXPECT_EQ(ringBytes(0), expand({0x3E, W(0), 0xD3, 0xA4, 0x00}));
            EXPECT_EQ(clock.cycles.count(), c.cycles + 20 + 5);
            // A sample emitted as an instruction moves the due time on by one period from the old
            // due time, not from the current clock, so the overdue case goes from 1000.5 to about
            // 1227.77 and lateness does not build up. It is not derived from samplesOut either,
            // which is 8 here.
            EXPECT_EQ(clock.nextSampleAt.value(), c.nextSampleAt + samplePeriod.value());
            EXPECT_EQ(clock.samplesOut.count(), 8);
            EXPECT_EQ(clock.frameSamples.count(), 1);
            EXPECT_EQ(clock.audioCursor, Samples(1));
        } else {
            EXPECT_EQ(ringBytes(0), expand({0x00}));
            EXPECT_EQ(clock.cycles.count(), c.cycles + 5);
            EXPECT_EQ(clock.nextSampleAt.value(), c.nextSampleAt);
            EXPECT_EQ(clock.samplesOut.count(), 7);
            EXPECT_EQ(clock.audioCursor, Samples(0));
        }
    }
}

// No startAt here: the first due time is already reached at cycle 0, so the stream opens with the
// 4-byte, 20 T-state sample, then LD E with 2 bytes and 8 T-states, giving fill 6 and clock 28.
TEST_F(Emission, StreamFromResetStartsWithASample) {
    emitTemplate(stream, stream.tpl.tplLoadE);
    EXPECT_EQ(ringBytes(0), expand({0x3E, W(0), 0xD3, 0xA4, 0x1E, 0x00}));
    EXPECT_EQ(stream.clock.cycles.count(), 28);
    EXPECT_EQ(stream.clock.nextSampleAt.value(), samplePeriod.value());
    EXPECT_EQ(stream.packer.sectorFill, 6);
}

// The wave covers cursors 0 to kSoundSamples - 1. On either side of it the byte is 0x80, the
// silence level, and both edges are tried.
TEST_F(Emission, SampleBytesComeFromTheWaveOrSilence) {
    struct { std::int32_t cursor; std::uint8_t byte; } cases[] = {
        {0, waveByte(0)},
        {1000, waveByte(1000)},
        {kSoundSamples - 1, waveByte(kSoundSamples - 1)},
        {-1, 0x80},
        {kSoundSamples, 0x80},
        {-600, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor);
        fresh();
        stream.clock.audioCursor = Samples(c.cursor);
        emitSample(stream);
        ASSERT_EQ(stream.ring.ringPos, 4);
        EXPECT_EQ(ring_[1], c.byte);
        // The cursor advances in silence too, so a negative start works as a lead-in: from -1 one
        // silent sample brings it to 0, the first wave byte.
        EXPECT_EQ(stream.clock.audioCursor, Samples(c.cursor + 1));
    }
}

TEST_F(Emission, SampleDueExactlyAfterTheTrailerReBase) {
    // 3149 samples out, the next due at 3149 periods: 167.7 T-states away when
    // the sector closes, so the trailer carries it and re-bases the clock to
    // 3150 periods, exactly 715909 T-states.
    startAt(0, 508, 715514, 3149 * samplePeriod.value());
    stream.clock.samplesOut = Samples(3149);
    emitTemplate(stream, stream.tpl.tplNop);
    EXPECT_EQ(stream.clock.samplesOut.count(), 3150);
    // Exact comparison of doubles is intended. The trailer sets the due time from the sample
    // count, which lands on 715909.0 precisely, and the equality reached below depends on that.
    EXPECT_EQ(stream.clock.nextSampleAt.value(), 715909.0);
    EXPECT_EQ(stream.clock.cycles.count(), 715514 + 182 + 5);
    // NOPs up to cycles 715901: the next one finds 715909 == nextSampleAt.
    for (int i = 0; i < 40; ++i) emitTemplate(stream, stream.tpl.tplNop);
    // 715514 + 182 + 5 is 715701, and 40 NOPs of 5 T-states bring it to 715901. The last of them
    // was tested at 715896 + 8 = 715904, still short of 715909, so no sample has gone out yet.
    EXPECT_EQ(stream.clock.cycles.count(), 715901);
    EXPECT_EQ(stream.clock.samplesOut.count(), 3150);
    emitTemplate(stream, stream.tpl.tplNop);
    EXPECT_EQ(std::vector<std::uint8_t>(ring_.begin() + 508, ring_.begin() + 512), expand({0xC3, 0x00, 0x95, W(0)}));
    // The new sector holds 41 NOPs by now, the one that closed the old sector and the 40 of the
    // loop, so the sample starts at offset 41.
    const std::vector<std::uint8_t> tail = ringBytes(512 + 41);
    EXPECT_EQ(tail, expand({0x3E, W(1), 0xD3, 0xA4, 0x00}));
    EXPECT_EQ(stream.clock.samplesOut.count(), 3151);
    EXPECT_EQ(stream.clock.nextSampleAt.value(), 715909.0 + samplePeriod.value());
}

struct SectorCase {
    const char* name;
    std::int32_t fill;
    double gap;         // nextSampleAt - cycles
    Member tpl;
    std::uint8_t patch; // byte 1 (or 2 for OUTI) of the template
    std::vector<int> bytes;  // from ring offset `fill` of sector 2
    std::int32_t sectorFill;
    int cost;           // T-states added: filler, trailer and the template
    bool trailerSample;
};

// A sector takes 508 bytes of instructions and a 4-byte trailer. An instruction that does not fit
// is never split: NOPs of 5 T-states fill up to 508, the trailer follows, and the instruction
// opens the next sector. The trailer is either plain (00 C3 00 94, 167 T-states) or carries a
// sample (C3 00 95 and the wave byte, 182 T-states), chosen by how near the next sample is. With
// one filler byte the choice turns between gaps of 176.0 and 176.5.
TEST_F(Emission, SectorChanges) {
    const SectorCase cases[] = {
        {"fills exactly 508", 504, kFar, &Templates::tplVdpCtrl, 0x12, {0x3E, 0x12, 0xD3, 0x99}, 508, 21, false},
        {"a full sector closes at the next call, no filler", 508, kFar, &Templates::tplNop, 0, {0x00, 0xC3, 0x00, 0x94, 0x00}, 1, 167 + 5, false},
        {"507 + 4 bytes: 1 filler byte", 507, kFar, &Templates::tplVdpCtrl, 0x12,
         {0x00, 0x00, 0xC3, 0x00, 0x94, 0x3E, 0x12, 0xD3, 0x99}, 4, 5 + 167 + 21, false},
        {"506 + 3 bytes: 2 filler bytes", 506, 500.0, &Templates::tplOutiData, 0x77,
         {0x00, 0x00, 0x00, 0xC3, 0x00, 0x94, 0xED, 0xA3, 0x77}, 3, 10 + 167 + 19, false},
        {"gap 176.5: plain trailer", 507, 176.5, &Templates::tplVdpCtrl, 0x12,
         {0x00, 0x00, 0xC3, 0x00, 0x94, 0x3E, 0x12, 0xD3, 0x99}, 4, 5 + 167 + 21, false},
        {"gap 176.0: sample trailer, no swap for a VDP control", 507, 176.0, &Templates::tplVdpCtrl, 0x12,
         {0x00, 0xC3, 0x00, 0x95, W(0), 0x3E, 0x12, 0xD3, 0x99}, 4, 5 + 182 + 21, true},
        {"gap 9: sample trailer, no swap for LD E,3Eh", 507, 9.0, &Templates::tplLoadE, 0x3E,
         {0x00, 0xC3, 0x00, 0x95, W(0), 0x1E, 0x3E}, 2, 5 + 182 + 8, true},
        {"gap 8.5, not yet due: sample trailer, no swap for a page flip", 505, 8.5, &Templates::tplRegIndirect, 0x3F,
         {0x00, 0x00, 0x00, 0xC3, 0x00, 0x95, W(0), 0x3E, 0x3F, 0xD3, 0x9B}, 4, 15 + 182 + 21, true},
    };
    for (const SectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const std::int64_t cycles = 100000;
        // kFar is an absolute time, not a distance, so it is passed on unchanged and the last
        // check can compare it exactly.
        const double next = c.gap == kFar ? kFar : static_cast<double>(cycles) + c.gap;
        startAt(2, c.fill, cycles, next);
        // 440 periods are almost exactly 100000 T-states, so the count agrees with the clock.
        // After a sample trailer the due time becomes 441 periods, about 100227.27, far enough
        // ahead that the template is not preceded by a further sample.
        stream.clock.samplesOut = Samples(440);
        InstructionTemplate& tpl = stream.tpl.*c.tpl;
        // OUTI has its data in byte 2 after a two-byte opcode, the other patched templates in byte
        // 1. For the one-byte NOP the patch lies past its length and is not emitted.
        tpl.bytes[tpl.length == 3 ? 2 : 1] = c.patch;
        emitTemplate(stream, tpl);

        const CycleClock& clock = stream.clock;
        EXPECT_EQ(ringBytes(2 * 512 + c.fill), expand(c.bytes));
        EXPECT_EQ(stream.packer.sectorFill, c.sectorFill);
        // The packer's fill and the ring position are kept separately and must agree on the offset
        // within the sector.
        EXPECT_EQ(stream.ring.ringPos % 512, c.sectorFill);
        EXPECT_EQ(clock.cycles.count(), cycles + c.cost);
        EXPECT_EQ(clock.samplesOut.count(), c.trailerSample ? 441 : 440);
        EXPECT_EQ(clock.frameSamples.count(), c.trailerSample ? 1 : 0);
        EXPECT_EQ(clock.audioCursor, Samples(c.trailerSample ? 1 : 0));
        EXPECT_EQ(clock.nextSampleAt.value(), c.trailerSample ? 441 * samplePeriod.value() : next);
    }
}

// The NOP finds a sample due, since 2270 + 8 passes 2272.7, and that sample is what fails to fit.
// Two samples then go out in one call: the trailer's, which comes first in the stream and so must
// hold W(0), and the instruction's with W(1).
TEST_F(Emission, SectorChangeInsideASampleSwapsTheTwoSamples) {
    // The sample's own 4 bytes do not fit after 506: the trailer takes the
    // earlier wave byte, the sample instruction the next one.
    startAt(2, 506, 2270, 10 * samplePeriod.value());
    stream.clock.samplesOut = Samples(10);
    emitTemplate(stream, stream.tpl.tplNop);

    const CycleClock& clock = stream.clock;
    EXPECT_EQ(ringBytes(2 * 512 + 506),
              expand({0x00, 0x00, 0xC3, 0x00, 0x95, W(0), 0x3E, W(1), 0xD3, 0xA4, 0x00}));
    EXPECT_EQ(clock.samplesOut.count(), 12);
    EXPECT_EQ(clock.frameSamples.count(), 2);
    EXPECT_EQ(clock.audioCursor, Samples(2));
    // Written as a sum because it is reached in two steps: the trailer re-bases to 11 periods,
    // then the sample instruction adds one. A direct 12 * period could round differently.
    EXPECT_EQ(clock.nextSampleAt.value(), 11 * samplePeriod.value() + samplePeriod.value());
    EXPECT_EQ(clock.cycles.count(), 2270 + 2 * 5 + 182 + 20 + 5);
    EXPECT_EQ(stream.packer.sectorFill, 5);
}

TEST_F(Emission, SampleWithAnotherPortIsSwappedToo) {
    // The swap follows the sample instruction whatever its port.
    stream.tpl.tplSample.bytes[3] = 0xA5;
    // The gap of 100 makes the closing trailer carry a sample, and fill 507 leaves no room for the
    // 4 bytes of the sample instruction.
    startAt(0, 507, 1000, 1100.0);
    emitSample(stream);
    EXPECT_EQ(ringBytes(507), expand({0x00, 0xC3, 0x00, 0x95, W(0), 0x3E, W(1), 0xD3, 0xA5}));
}

TEST_F(Emission, InstructionWithTheBytesOfASampleIsNotSwapped) {
    // The packer knows a sample from the emitter, not from its bytes: a VDP
    // set-up write stays whole even where its bytes equal a sample's
    // pattern (a sample port on the VDP's, which the command line refuses).
    stream.tpl.tplSample.bytes[3] = 0x99;
    // 1008 is below 1100, so no sample precedes the write and the trailer alone carries one. A
    // swap here would put 0x12 into the trailer as sound and a wave byte into the VDP write.
    startAt(0, 507, 1000, 1100.0);
    InstructionTemplate vdp = stream.tpl.tplVdpCtrl;
    vdp.bytes[1] = 0x12;
    emitTemplate(stream, vdp);
    EXPECT_EQ(ringBytes(507), expand({0x00, 0xC3, 0x00, 0x95, W(0), 0x3E, 0x12, 0xD3, 0x99}));
    // One sample only: the due test ran before the sector closed and is not repeated between the
    // trailer and the write.
    EXPECT_EQ(stream.clock.samplesOut.count(), 1);
    EXPECT_EQ(stream.clock.audioCursor, Samples(1));
}

}  // namespace
}  // namespace kelvorpw::test
