// The sample byte at a cursor: the wave byte inside the sample data, silence
// everywhere else, never a read outside the buffer.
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

// 44-byte header, 10 samples: the samples are bytes 44..53.
const CursorCase kCursors[] = {
    {INT_MIN, false}, {-1, false}, {0, false}, {43, false}, {44, true},
    {53, true}, {54, false}, {569, false}, {INT_MAX, false},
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
            std::uint8_t want = c.inside ? audio.wave[static_cast<std::size_t>(c.cursor)] : silence;
            EXPECT_EQ(sampleAt(audio, c.cursor), want) << "cursor " << c.cursor << " opll " << opll;
        }
    }
}

TEST(SampleAt, SilenceBeforeAnyWaveIsLoaded) {
    AudioState audio;
    EXPECT_EQ(sampleAt(audio, 0), 0x80);
    EXPECT_EQ(sampleAt(audio, 44), 0x80);
}

}  // namespace
}  // namespace kelvorpw
