// The VRAM difference encoder on small old/new frame pairs: the exact stream
// bytes of each case, their T-states, and knownR14 afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "audio/audio.h"
#include "frames/frames.h"
#include "stream/emission.h"
#include "stream/stream.h"
#include "support/stream_reader.h"

namespace kelvorpw {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes ctrl(std::uint8_t v) { return {0x3E, v, 0xD3, 0x99}; }
Bytes outi(std::uint8_t v) { return {0xED, 0xA3, v}; }
Bytes loadE(std::uint8_t v) { return {0x1E, v}; }
Bytes outCE() { return {0xED, 0x59}; }
Bytes outE98() { return {0x7B, 0xD3, 0x98}; }
Bytes nop() { return {0x00}; }
Bytes sample(std::uint8_t v) { return {0x3E, v, 0xD3, 0xA4}; }
Bytes palette0() {  // the first rewrite of a conversion: entries by their high field
    Bytes out = {0x0E, 0x9A};
    const std::uint8_t rb[4] = {0x00, 0x33, 0x55, 0x77}, g[4] = {0x00, 0x03, 0x05, 0x07};
    for (int e = 0; e < 16; ++e) out = cat({out, {0xED, 0xA3, rb[e >> 2], 0xED, 0xAB, g[e >> 2]}});
    return cat({out, {0x0E, 0x98}});
}

constexpr std::uint8_t A = 0x21, B = 0x42, C = 0x63, D = 0x84;

// Position, old value, new value (equal values make an unchanged position
// with a value other than the zero fill).
struct Cell {
    std::int32_t pos;
    std::uint8_t oldValue;
    std::uint8_t newValue;
};

struct EncoderCase {
    const char* name;
    std::vector<Cell> cells;
    bool nMode;
    std::uint8_t drawPage;
    std::uint8_t knownR14Before;
    Bytes expected;
    std::uint8_t knownR14After;
};

std::vector<Cell> same(std::int32_t from, std::int32_t count, std::uint8_t v) {
    std::vector<Cell> out;
    for (std::int32_t i = 0; i < count; ++i) out.push_back({from + i, 0, v});
    return out;
}

class EncoderTest : public ::testing::Test {
protected:
    // A new stream over the ring (each case of a table starts from it).
    void SetUp() override {
        stream = StreamState(audio);
        stream.ring.ring = ring.data();
        stream.tpl.tplSample.bytes[3] = 0xA4;
        stream.clock.nextSampleAt = TStateTime(1e18);  // no sample falls due
        stream.palette.flipDone = true;    // no palette rewrite
    }
    void setMode(bool nMode) {
        stream.settings.nMode = nMode;
        stream.clock.vdpWait = nMode ? 0 : 1;
    }
    void apply(const std::vector<Cell>& cells) {
        for (const Cell& c : cells) {
            oldFrame[c.pos] = c.oldValue;
            newFrame[c.pos] = c.newValue;
        }
    }
    Bytes emitted() const { return Bytes(ring.begin(), ring.begin() + stream.ring.ringPos); }

    Bytes ring = Bytes(kRingBytes, 0);
    AudioState audio;
    StreamState stream{audio};
    Bytes oldFrame = Bytes(kPackedFrameBytes, 0);
    Bytes newFrame = Bytes(kPackedFrameBytes, 0);
};

const std::vector<EncoderCase>& encoderCases() {
    static const std::vector<EncoderCase> cases = {
        {"first run of a conversion writes R#14; a lone byte is OUTI", {{10, 0, 0x11}}, false, 1, 255,
         cat({ctrl(0x0A), ctrl(0x40), ctrl(0x02), ctrl(0x8E), outi(0x11)}), 2},
        {"drawPage 0 sets R#14 to 1 above 16383", {{20000, 0, A}}, false, 0, 255,
         cat({ctrl(0x20), ctrl(0x4E), ctrl(0x01), ctrl(0x8E), outi(A)}), 1},
        {"five equal values: LD E once, then OUT (C),E", same(0, 5, 0x55), false, 1, 2,
         cat({ctrl(0x00), ctrl(0x40), loadE(0x55), outCE(), outCE(), outCE(), outCE(), outCE()}), 2},
        {"five equal values with /N: LD A,E ; OUT (98h),A after the first", same(0, 5, 0x55), true, 1, 2,
         cat({ctrl(0x00), ctrl(0x40), loadE(0x55), outCE(), outE98(), outE98(), outE98(), outE98()}), 2},
        {"one unchanged position inside a run is rewritten", {{100, 0, 0x12}, {102, 0, 0x34}}, false, 1, 2,
         cat({ctrl(0x64), ctrl(0x40), outi(0x12), outi(0x00), outi(0x34)}), 2},
        {"two unchanged positions inside a run are rewritten", {{100, 0, 0x12}, {103, 0, 0x34}}, false, 1, 2,
         cat({ctrl(0x64), ctrl(0x40), outi(0x12), loadE(0x00), outCE(), outCE(), outi(0x34)}), 2},
        {"three unchanged positions end the run", {{100, 0, 0x12}, {104, 0, 0x34}}, false, 1, 2,
         cat({ctrl(0x64), ctrl(0x40), outi(0x12), ctrl(0x68), ctrl(0x40), outi(0x34)}), 2},
        {"after OUTI a repeated E value takes NOP ; OUT (C),E (row 3)",
         {{0, 0, A}, {1, 0, A}, {2, 0, B}, {3, 0, A}, {4, 0, A}, {5, 0, C}}, false, 1, 2,
         cat({ctrl(0x00), ctrl(0x40), loadE(A), outCE(), outCE(), outi(B), nop(), outCE(), outCE(), outi(C)}), 2},
        {"row 3 keeps OUT (C),E with /N; row 1 becomes LD A,E ; OUT (98h),A",
         {{0, 0, A}, {1, 0, A}, {2, 0, B}, {3, 0, A}, {4, 0, A}, {5, 0, C}}, true, 1, 2,
         cat({ctrl(0x00), ctrl(0x40), loadE(A), outCE(), outE98(), outi(B), nop(), outCE(), outE98(), outi(C)}),
         2},
        {"after OUTI an E value whose repeat ends the run is OUTI (row 4)",
         {{0, 0, A}, {1, 0, A}, {2, 0, B}, {3, 0, A}, {4, A, A}}, false, 1, 2,
         cat({ctrl(0x00), ctrl(0x40), loadE(A), outCE(), outCE(), outi(B), outi(A)}), 2},
        {"after OUTI an E value followed by another value is OUTI (row 4)",
         {{0, 0, A}, {1, 0, A}, {2, 0, B}, {3, 0, A}, {4, 0, C}}, false, 1, 2,
         cat({ctrl(0x00), ctrl(0x40), loadE(A), outCE(), outCE(), outi(B), outi(A), outi(C)}), 2},
        {"a run across 16383/16384 needs no R#14 write, nor does the next run",
         {{16382, 0, A}, {16383, 0, B}, {16384, 0, C}, {16385, 0, D}, {16400, 0, A}}, false, 1, 2,
         cat({ctrl(0xFE), ctrl(0x7F), outi(A), outi(B), outi(C), outi(D), ctrl(0x10), ctrl(0x40), outi(A)}), 3},
        {"a run above 16383 after one that ended at 16382 writes R#14",
         {{16380, 0, A}, {16381, 0, B}, {16382, 0, C}, {16390, 0, D}}, false, 1, 2,
         cat({ctrl(0xFC), ctrl(0x7F), outi(A), outi(B), outi(C), ctrl(0x06), ctrl(0x40), ctrl(0x03), ctrl(0x8E),
              outi(D)}),
         3},
        {"a run above 16383 after one that ended at 16383 does not",
         {{16381, 0, A}, {16382, 0, B}, {16383, 0, C}, {16390, 0, D}}, false, 1, 2,
         cat({ctrl(0xFD), ctrl(0x7F), outi(A), outi(B), outi(C), ctrl(0x06), ctrl(0x40), outi(D)}), 3},
        // Past position 24575 nothing is read: the byte after it equals no
        // value, so 0 is not taken for a repeat of a following zero.
        {"position 24575 is written with OUTI", {{24575, 1, 0}}, false, 1, 3,
         cat({ctrl(0xFF), ctrl(0x5F), outi(0x00)}), 3},
        // ... and positions past it count as unchanged: at 24574 the run does
        // not go on (24575 unchanged), so OUTI instead of NOP ; OUT (C),E.
        {"positions past 24575 count as unchanged",
         {{24570, 0, A}, {24571, 0, A}, {24572, 0, A}, {24573, 0, B}, {24574, 0, A}, {24575, A, A}}, false, 1, 3,
         cat({ctrl(0xFA), ctrl(0x5F), loadE(A), outCE(), outCE(), outCE(), outi(B), outi(A)}), 3},
    };
    return cases;
}

TEST_F(EncoderTest, CaseTable) {
    for (const EncoderCase& c : encoderCases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        oldFrame.assign(kPackedFrameBytes, 0);
        newFrame.assign(kPackedFrameBytes, 0);
        setMode(c.nMode);
        stream.scheduler.drawPage = c.drawPage;
        stream.encoder.knownR14 = c.knownR14Before;
        apply(c.cells);
        encodeFramePair(stream, oldFrame.data(), newFrame.data());
        EXPECT_EQ(emitted(), c.expected);
        EXPECT_EQ(stream.clock.cycles.count(), test::countCode(c.expected, 0xA4, c.nMode ? 0 : 1));
        EXPECT_EQ(stream.encoder.knownR14, c.knownR14After);
    }
}

TEST_F(EncoderTest, EqualFramesEmitNothingAndDoNotPollThePalette) {
    stream.palette.flipDone = false;
    stream.palette.frameStartCycles = TStates(-200000);  // a poll would emit the rewrite
    stream.encoder.knownR14 = 2;
    newFrame.assign(kPackedFrameBytes, 0x5A);
    oldFrame = newFrame;
    encodeFramePair(stream, oldFrame.data(), newFrame.data());
    EXPECT_EQ(stream.ring.ringPos, 0);
    EXPECT_EQ(stream.clock.cycles.count(), 0);
    EXPECT_EQ(stream.encoder.knownR14, 2);
}

// The rewrite falls due right after the OUTI of position 2; it ends with
// LD C,98h, so position 3 takes OUT (C),E without the NOP.
TEST_F(EncoderTest, PaletteRewriteAfterAnOutiEndsTheLastInstructionTest) {
    stream.encoder.knownR14 = 2;
    stream.palette.flipDone = false;
    // setup 2 x 21, LD E 8, OUT (C),E 15 twice, OUTI 19: 99 T-states.
    stream.palette.frameStartCycles = TStates(99 - 119472);
    apply({{0, 0, A}, {1, 0, A}, {2, 0, B}, {3, 0, A}, {4, 0, A}, {5, 0, C}});
    encodeFramePair(stream, oldFrame.data(), newFrame.data());
    EXPECT_EQ(emitted(), cat({ctrl(0x00), ctrl(0x40), loadE(A), outCE(), outCE(), outi(B), palette0(), outCE(),
                              outCE(), outi(C)}));
    EXPECT_TRUE(stream.palette.flipDone);
}

// A sample that falls due at the NOP of row 3 goes out before it: the row was
// chosen from the OUTI before the sample.
TEST_F(EncoderTest, SampleBetweenOutiAndRowThree) {
    stream.encoder.knownR14 = 2;
    stream.clock.nextSampleAt = TStateTime(100.0);  // due at 99 + 8, not at 80 + 8
    apply({{0, 0, A}, {1, 0, A}, {2, 0, B}, {3, 0, A}, {4, 0, A}, {5, 0, C}});
    encodeFramePair(stream, oldFrame.data(), newFrame.data());
    const Bytes expected =
        cat({ctrl(0x00), ctrl(0x40), loadE(A), outCE(), outCE(), outi(B), sample(0x80), nop(), outCE(), outCE(),
             outi(C)});
    EXPECT_EQ(emitted(), expected);
    EXPECT_EQ(stream.clock.cycles.count(), test::countCode(expected, 0xA4, 1));
    EXPECT_EQ(stream.clock.frameSamples.count(), 1);
}

// Every changed byte reaches the page: sparse and dense changes against a zero
// page, with samples falling due and sectors closing on the way, replayed
// through the test's VDP model, give the new packed frame back, and the
// T-states recounted from the bytes equal the clock.
TEST_F(EncoderTest, ReplayedWritesRebuildTheFrame) {
    for (const bool nMode : {false, true}) {
        SCOPED_TRACE(nMode ? "/N" : "plain");
        SetUp();
        setMode(nMode);
        stream.clock.nextSampleAt = TStateTime(0.0);
        std::uint32_t x = 12345;
        for (std::int32_t p = 0; p < kPackedFrameBytes; ++p) {
            x = x * 1103515245u + 12345u;
            const std::uint32_t r = x >> 16;
            const bool dense = (p / 2048) % 2 == 1;
            oldFrame[p] = 0;
            newFrame[p] = (dense || (r & 0x1F) == 0) ? static_cast<std::uint8_t>((r >> 8) & 3) : 0;
        }
        encodeFramePair(stream, oldFrame.data(), newFrame.data());
        emitTemplate(stream, stream.tpl.tplJumpFrameEnd);
        Bytes file = emitted();
        file[file.size() - 2] = 0x03;
        file[file.size() - 1] = 0x90;
        const test::StreamRead d = test::readStream(file, {.vdpWait = nMode ? 0 : 1});
        ASSERT_EQ(d.error, "");
        ASSERT_EQ(d.pairs.size(), 1u);
        EXPECT_EQ(d.pairs[0].page1, newFrame);
        EXPECT_EQ(d.cycles, stream.clock.cycles.count());
        EXPECT_EQ(d.samples, stream.clock.samplesOut.count());
        EXPECT_GT(d.sectors, 10);
    }
}

}  // namespace
}  // namespace kelvorpw
