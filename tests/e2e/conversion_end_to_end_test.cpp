// Whole conversions of a fixture clip that forces drops: the real kelvorpw
// binary, and the same conversion in-process for the converter's own T-state
// count and the packed frames it made. The image file is re-decoded sector by
// sector and checked against both.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "e2e/harness.h"
#include "frames/frames.h"
#include "stream/stream.h"
#include "support/stream_reader.h"

namespace kelvorpw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A run: its options and its clip. Every clip forces drops: the first pair
// over the black page, and the noise of "mixed" (pictures 30 to 35) and "noise".
struct Flags {
    const char* name;
    bool nMode;
    bool opll;
    const char* clipKind;
    int pictures;
    int endFrame;
};
void PrintTo(const Flags& flags, std::ostream* os) { *os << flags.name; }

class ConversionEndToEnd : public test::EndToEndTest, public ::testing::WithParamInterface<Flags> {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        ASSERT_TRUE(test::fixture("clip " + clipDir() + " --pictures " + std::to_string(GetParam().pictures) +
                                  " --kind " + GetParam().clipKind + " --seed 7"));
    }
    std::string clipDir() const { return dir + "/img"; }
    test::Conversion conversion() const {
        test::Conversion c;
        c.imageDir = clipDir();
        c.endFrame = GetParam().endFrame;
        c.nMode = GetParam().nMode;
        c.opll = GetParam().opll;
        c.verbose = true;
        return c;
    }
};

TEST_P(ConversionEndToEnd, ImageFileDecodesToThePackedFrames) {
    const Flags& flags = GetParam();
    const test::RunResult run = test::runBinary(KELVORPW_BIN, test::commandLine(conversion(), dir + "/bin.img"), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes file = test::readFile(dir + "/bin.img");

    test::InProcessConverter converter;
    EXPECT_EQ(converter.convert(conversion(), dir + "/lib.img"), 0) << converter.console;
    const std::string& console = converter.console;
    const std::int32_t dropped = converter.stream.scheduler.droppedFrames;
    ASSERT_GT(dropped, 0) << "the clip must force dropped frames";
    EXPECT_EQ(test::readFile(dir + "/lib.img"), file);

    // Console: one progress line per attempt, the drop count, the result.
    const std::string expectedTail = std::to_string(dropped) + " frame(s) drop.\n";
    ASSERT_GE(console.size(), expectedTail.size());
    EXPECT_EQ(console.substr(console.size() - expectedTail.size()), expectedTail);
    EXPECT_EQ(console.rfind("frame=0 \r", 0), 0u);
    EXPECT_EQ(run.out, console + "\n変換完了\n");

    const test::StreamRead d = test::readStream(file, {.vdpWait = flags.nMode ? 0 : 1});
    ASSERT_EQ(d.error, "");
    EXPECT_TRUE(d.endsWithEndJump);
    EXPECT_EQ(d.cycles, converter.stream.clock.cycles.count());
    EXPECT_EQ(d.samples, converter.stream.clock.samplesOut.count());
    EXPECT_GT(d.trailerSamples, 0);

    // Kept attempts: each one is followed by an attempt two slots on (or by
    // none); a dropped one by the retry one slot on. The progress text names
    // the slots, in attempt order.
    const std::vector<std::int32_t> slots = test::progressSlots(console);
    ASSERT_EQ(slots.size(), converter.packed.size());
    std::vector<std::size_t> kept;
    ASSERT_TRUE(test::keptAttempts(slots, kept));
    EXPECT_EQ(static_cast<std::int32_t>(slots.size() - kept.size()), dropped);
    ASSERT_EQ(d.pairs.size(), kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        SCOPED_TRACE(k);
        const test::ReadPair& p = d.pairs[k];
        EXPECT_EQ(p.pageFlips, 1);
        EXPECT_EQ(p.pageReg, k % 2 == 0 ? 0x3F : 0x1F);
        EXPECT_EQ(p.paletteRewrites, 1);
        EXPECT_EQ(p.paletteBytes, 32);
        EXPECT_EQ(k % 2 == 0 ? p.page1 : p.page0, converter.packed[kept[k]]);
        // Even pairs show the high field (entry 6 = 01 10b: level 1), odd
        // pairs the low field (level 2).
        EXPECT_EQ(p.palette[12], k % 2 == 0 ? 0x33 : 0x55);
    }

    // Sample k falls due at k x 227.27 T-states; an instruction sample starts
    // no earlier than 8 T-states before that (unless a sector change that
    // carried the sample before it pushed it in early), and late by at most
    // one instruction (the 189 T-state delay) plus a sector change (182).
    const double period = 3579545.0 / 15750.0;
    for (std::size_t i = 0; i < d.sampleStarts.size(); ++i) {
        if (d.sampleStarts[i] < 0) continue;
        const double due = static_cast<double>(i) * period;
        if (i == 0 || d.sampleStarts[i - 1] >= 0) {
            ASSERT_GE(static_cast<double>(d.sampleStarts[i]), due - 8.0 - 1e-6) << "sample " << i;
        }
        ASSERT_LE(static_cast<double>(d.sampleStarts[i]), due + 189.0 + 182.0) << "sample " << i;
    }

    // The samples in playback order are the wave file's samples in order,
    // from the first one (the fixture writes the 44-byte header of a plain
    // PCM file), then silence: every dropped attempt gave its samples back.
    // With /OPLL each byte goes through the OPLL table and silence is 00h.
    const Bytes wave = test::readFile(clipDir() + "/img.wav");
    ASSERT_GT(wave.size(), 44u);
    ASSERT_EQ(static_cast<std::int32_t>(d.sampleBytes.size()), d.samples);
    for (std::size_t i = 0; i < d.sampleBytes.size(); ++i) {
        std::uint8_t want = flags.opll ? 0x00 : 0x80;
        if (44 + i < wave.size()) want = flags.opll ? opllMap()[wave[44 + i]] : wave[44 + i];
        ASSERT_EQ(d.sampleBytes[i], want) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, ConversionEndToEnd,
                         ::testing::Values(Flags{"plain", false, false, "mixed", 44, 36},
                                           Flags{"N", true, false, "noise", 16, 8},
                                           Flags{"OPLL", false, true, "moving", 14, 12}),
                         [](const ::testing::TestParamInfo<Flags>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvorpw
