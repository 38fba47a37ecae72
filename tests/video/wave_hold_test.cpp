// The sound held in the wave buffer as the wave loader holds a loaded file.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio.h"
#include "support/test_support.h"
#include "video/sound_track.h"

namespace kelvorpw::test {
namespace {

TEST(WaveHold, TheFileBytesOfThreeSamples) {
    const std::vector<std::uint8_t> file = waveFileBytes({0x10, 0x80, 0xF0});
    const std::vector<std::uint8_t> want = {
        'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
        1, 0, 1, 0, 0x86, 0x3D, 0, 0, 0x86, 0x3D, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 3, 0, 0, 0,
        0x10, 0x80, 0xF0, 0,  // the pad byte after an odd count
    };
    EXPECT_EQ(file, want);
    EXPECT_EQ(waveFileBytes({1, 2}).size(), 46u);
}

TEST(WaveHold, TheBufferIsTheLoadersView) {
    for (bool opll : {false, true}) {
        AudioState audio;
        audio.settings.opllMode = opll;
        VideoFailure failure;
        ASSERT_TRUE(holdSoundInWaveBuffer(audio, {0x80, 0x00, 0x7F}, failure));
        const AudioState& a = audio;
        EXPECT_EQ(a.waveLength, 48u);
        // As with a loaded file, the pad byte counts as a sample.
        EXPECT_EQ(a.sampleCount.count(), 4);
        const std::vector<std::uint8_t> plain = {0x80, 0x00, 0x7F, 0x00};
        const std::vector<std::uint8_t> mapped = {0x00, 0xFE, 0xAB, 0xFE};  // the OPLL table
        for (int i = 0; i < 4; ++i) EXPECT_EQ(sampleAt(audio, target::Samples(i)), (opll ? mapped : plain)[i]) << i;
        EXPECT_EQ(sampleAt(audio, target::Samples(4)), opll ? 0x00 : 0x80);  // silence after the end
    }
}

// A source of samples stands where the wave buffer stands: the same sample
// indices, the same mapping, its blocks asked for as the cursor moves on.
struct RampSource {
    int calls = 0;
    static bool fill(void* context, target::Samples first, std::uint8_t* out, std::int32_t count) {
        auto* ramp = static_cast<RampSource*>(context);
        ++ramp->calls;
        for (std::int32_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>((first.count() + i) * 7);
        return true;
    }
};

TEST(WaveHold, ASampleSourceIsReadAsTheBufferWouldBe) {
    for (bool opll : {false, true}) {
        AudioState audio;
        audio.settings.opllMode = opll;
        std::vector<std::uint8_t> samples(3 * kSampleBlock);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
        VideoFailure failure;
        ASSERT_TRUE(holdSoundInWaveBuffer(audio, samples, failure));
        // From before the first sample (silence) to the last.
        std::vector<std::uint8_t> held;
        for (std::int32_t c = -44; c < 3 * kSampleBlock; ++c) held.push_back(sampleAt(audio, target::Samples(c)));
        audio = AudioState{};
        audio.settings.opllMode = opll;
        RampSource ramp;
        ASSERT_FALSE(useSampleSource(audio, SampleSource{RampSource::fill, &ramp}).failed());
        std::vector<std::uint8_t> sourced;
        for (std::int32_t c = -44; c < 3 * kSampleBlock; ++c) sourced.push_back(sampleAt(audio, target::Samples(c)));
        EXPECT_EQ(sourced, held);
        EXPECT_EQ(ramp.calls, 3);
        EXPECT_EQ(sampleAt(audio, target::Samples(5)), opll ? opllMap()[35] : 35);  // back into an earlier block
        EXPECT_EQ(ramp.calls, 4);
    }
}

TEST(WaveHold, NoSoundIsSilence) {
    AudioState audio;
    VideoFailure failure;
    ASSERT_TRUE(holdSoundInWaveBuffer(audio, {}, failure));
    EXPECT_EQ(audio.waveLength, 44u);
    EXPECT_EQ(audio.sampleCount.count(), 0);
    EXPECT_EQ(sampleAt(audio, target::Samples(0)), 0x80);
}

}  // namespace
}  // namespace kelvorpw::test
