// The sample byte at a sample index: the wave's sample inside the sound,
// silence everywhere else, never a read outside the buffer.
#include <gtest/gtest.h>

#include <climits>

#include "audio/audio.h"
#include "wave_bytes.h"

namespace kelvorpw {
namespace {

using test::Bytes;

struct CursorCase {
    std::int32_t cursor;
    bool inside;  // the wave byte, else silence
};

// 44-byte header, 10 samples (bytes 44..53 of the file): samples 0..9.
const CursorCase kCursors[] = {
    {INT_MIN, false}, {-1, false}, {0, true}, {9, true}, {10, false}, {44, false}, {525, false}, {INT_MAX, false},
};

void loadTenSamples(AudioState& audio, bool opll) {
    test::TempFolder folder("audio", opll ? "cursor_opll" : "cursor");
    const std::string& dir = folder.path();
    Bytes b = test::waveHeader();
    test::appendChunk(b, "data", 10, 0);
    test::appendSamples(b, 10);
    test::writeFile(dir + "/img.wav", b);
    audio = AudioState{};
    audio.settings.waveDir = dir;
    audio.settings.opllMode = opll;
    ASSERT_FALSE(loadWave(audio).failed());
}

TEST(SampleAt, WaveByteInsideSilenceOutside) {
    for (bool opll : {false, true}) {
        AudioState audio;
        loadTenSamples(audio, opll);
        const std::uint8_t silence = opll ? 0x00 : 0x80;
        for (const CursorCase& c : kCursors) {
            // Sample i of appendSamples is i x 37 + 5.
            const auto sample = static_cast<std::uint8_t>(c.cursor * 37 + 5);
            const std::uint8_t want = !c.inside ? silence : opll ? opllMap()[sample] : sample;
            EXPECT_EQ(sampleAt(audio, target::Samples(c.cursor)), want) << "cursor " << c.cursor << " opll " << opll;
        }
    }
}

TEST(SampleAt, SilenceBeforeAnyWaveIsLoaded) {
    AudioState audio;
    EXPECT_EQ(sampleAt(audio, target::Samples(0)), 0x80);
    EXPECT_EQ(sampleAt(audio, target::Samples(44)), 0x80);
}

}  // namespace
}  // namespace kelvorpw
