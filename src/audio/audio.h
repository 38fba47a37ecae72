// Audio source: the soundtrack wave file, checked, located and (with /OPLL)
// mapped, and the sample bytes the stream takes from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/wave_failure.h"
#include "platform/option_defaults.h"
#include "target/machine_clock.h"
#include "target/time_units.h"

namespace kelvorpw {

// The sample that start slot 1 begins at: one picture slot cut toward zero,
// 525. Start slot f begins at kAudioStartSamples + trunc((f - 1) x 525.67),
// which is the first sample, 0, for f = 0.
constexpr std::int32_t kAudioStartSamples = target::kSlotWholeSamples;

struct WaveSettings {
    std::string waveDir = defaults::kInputDir;
    std::string waveName = defaults::kWaveName;
    bool opllMode = false;
};

// Sample bytes from a source that makes them as the stream asks (a sound
// decoded while the conversion runs) instead of a wave buffer: `fill` writes
// the `count` samples from sample `first` on (0 is the first sample), the
// silence byte past the end of the sound (or first the pad byte of its wave
// file, wavePadFollows), and returns true; false when the source has failed
// (what went wrong is its own account, in its context): the stream then
// stops as the sound's failure (StreamFault::sound) and keeps no image. The
// stream asks for samples in order, going back at most within a frame pair;
// samples more than kSampleSourceBehind before the highest asked for are
// never asked again.
struct SampleSource {
    bool (*fill)(void* context, target::Samples first, std::uint8_t* out, std::int32_t count) = nullptr;
    void* context = nullptr;
};
constexpr std::int32_t kSampleBlock = 2048;            // samples asked for at a time
constexpr std::int64_t kSampleSourceBehind = 1 << 16;  // about 4 s of sound

// What the stream plays after the `count` samples of a sound held in a wave
// file: a wave file pads an odd data chunk with one byte, kWavePadByte, and
// the wave loader takes every byte after the data chunk's header for a
// sample, so after an odd count the pad byte is played, then whatever
// follows in the file (a chunk after the data), then silence. A
// source of decoded sound plays it too, so that its image is the one the
// same sound gives through its wave file.
constexpr bool wavePadFollows(std::int64_t count) { return (count & 1) != 0; }
constexpr std::uint8_t kWavePadByte = 0x00;

// The audio source of one run, owned by the program's main (or a test) and
// handed to the wave loader and the stream. The stream reads it through
// sampleAt, by sample index: sample 0 is the first of the sound.
struct AudioState {
    WaveSettings settings;
    // The sound's samples, `sampleCount` of them from `samples` on (mapped
    // with /OPLL): a loaded wave file's, or a test's own bytes.
    const std::uint8_t* samples = nullptr;
    target::Samples sampleCount;
    std::uint8_t silence = 0x80;  // the byte outside the samples
    // Set: the samples come from it instead, a block at a time.
    SampleSource source;
    // The source has failed: set by sampleAt when a fill reports it, or by the
    // program when it meets the source's failure first (kelvorpw-video reads
    // its sound ahead of the stream). The stream stops on it.
    bool sourceFailed = false;
    std::unique_ptr<std::uint8_t[]> block;  // kSampleBlock samples from blockStart, mapped
    target::Samples blockStart;
    bool blockFilled = false;
    // The wave file as read, which `samples` lies in (the wave loader's).
    std::unique_ptr<std::uint8_t[]> wave;
    std::uint32_t waveLength = 0;  // bytes read into `wave`
};

// Reads and checks <waveDir>/<waveName>. Nothing is printed: a failure comes
// back as its value (failed() false on success).
[[nodiscard]] WaveFailure loadWave(AudioState& a);
// The same for the bytes of a wave file already in memory (a sound decoded
// elsewhere), which become the wave buffer: checked, located and mapped
// exactly as a loaded file.
[[nodiscard]] WaveFailure loadWaveBytes(AudioState& a, std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t length);
// Samples from `source` in place of a wave buffer, mapped as a loaded wave
// file's.
[[nodiscard]] WaveFailure useSampleSource(AudioState& a, SampleSource source);
// The checks, the data chunk and the /OPLL mapping over the wave buffer as it
// stands.
[[nodiscard]] WaveFailure acceptWave(AudioState& a);

// The sample byte at sample index `cursor`: the sample when 0 <= cursor <
// sampleCount (a sample source: cursor >= 0, its block refilled as needed),
// otherwise the silence byte.
std::uint8_t sampleAt(AudioState& a, target::Samples cursor);

// The /OPLL conversion table.
const std::uint8_t* opllMap();

}  // namespace kelvorpw
