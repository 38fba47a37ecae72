// Audio source: the soundtrack wave file, checked, located and (with /OPLL)
// mapped, and the sample bytes the stream takes from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/wave_failure.h"
#include "platform/option_defaults.h"
#include "target/machine_clock.h"

namespace kelvorpw {

// Samples from the first one to audioStart: one picture slot cut toward zero,
// 525.
constexpr std::int32_t kAudioStartSamples = target::kSlotWholeSamples;

struct WaveSettings {
    std::string waveDir = defaults::kInputDir;
    std::string waveName = defaults::kWaveName;
    bool opllMode = false;
};

// Sample bytes from a source that makes them as the stream asks (a sound
// decoded while the conversion runs) instead of a wave buffer: `fill` writes
// the `count` samples from sample `first` on (0 is the first sample) as they
// would stand in a loaded wave file, with the pad byte after an odd count
// and the silence byte 0x80 past the end. The stream asks for samples in
// order, going back at most within a frame pair; samples more than
// kSampleSourceBehind before the highest asked for are never asked again.
struct SampleSource {
    void (*fill)(void* context, std::int64_t first, std::uint8_t* out, std::int32_t count) = nullptr;
    void* context = nullptr;
};
constexpr std::int32_t kSampleBlock = 2048;            // samples asked for at a time
constexpr std::int64_t kSampleSourceBehind = 1 << 16;  // about 4 s of sound

// The audio source of one run, owned by the program's main (or a test) and
// handed to the wave loader and the stream.
struct AudioState {
    WaveSettings settings;
    SampleSource source;                    // set: the samples come from it
    std::unique_ptr<std::uint8_t[]> block;  // its samples from blockStart, mapped as the wave buffer
    std::int32_t blockStart = 0;            // a cursor; no block yet when blockEnd == blockStart
    std::int32_t blockEnd = 0;
    std::unique_ptr<std::uint8_t[]> wave;  // the whole wave file as read
    std::uint32_t waveLength = 0;          // bytes read into `wave`
    std::int32_t audioStart = 0;           // firstSample + kAudioStartSamples
    std::int32_t firstSample = 0;          // data chunk header offset + 8
    std::uint8_t silence = 0x80;           // byte for a cursor outside the samples
};

// Reads and checks <waveDir>/<waveName>. Nothing is printed: a failure comes
// back as its value (failed() false on success).
[[nodiscard]] WaveFailure loadWave(AudioState& a);
// The same for the bytes of a wave file already in memory (a sound decoded
// elsewhere), which become the wave buffer: checked, located and mapped
// exactly as a loaded file.
[[nodiscard]] WaveFailure loadWaveBytes(AudioState& a, std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t length);
// Samples from `source` in place of a wave buffer, placed as in a wave file
// with a 44-byte header (firstSample 44) and mapped as a loaded one.
[[nodiscard]] WaveFailure useSampleSource(AudioState& a, SampleSource source);
// The checks, the data chunk and the /OPLL mapping over the wave buffer as it
// stands.
[[nodiscard]] WaveFailure acceptWave(AudioState& a);

// The sample byte at `cursor`: the wave byte when the cursor lies in the sample
// data (firstSample <= cursor < waveLength), otherwise the silence byte. A
// sample source's block is refilled as needed.
std::uint8_t sampleAt(AudioState& a, std::int32_t cursor);

// The /OPLL conversion table.
const std::uint8_t* opllMap();

}  // namespace kelvorpw
