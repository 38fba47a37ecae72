// Audio source: the soundtrack wave file, checked, located and (with /OPLL)
// mapped, and the sample bytes the stream takes from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/option_defaults.h"

namespace kelvorpw {

// Samples from the first one to audioStart: one picture slot of the stream's
// time base cut toward zero (the stream checks the figure against its own).
constexpr std::int32_t kAudioStartSamples = 525;

struct WaveSettings {
    std::string waveDir = defaults::kInputDir;
    std::string waveName = defaults::kWaveName;
    bool opllMode = false;
};

struct AudioState {
    WaveSettings settings;
    std::unique_ptr<std::uint8_t[]> wave;  // the whole wave file as read
    std::uint32_t waveLength = 0;          // bytes read into `wave`
    std::int32_t audioStart = 0;           // firstSample + kAudioStartSamples
    std::int32_t firstSample = 0;          // data chunk header offset + 8
    std::uint8_t silence = 0x80;           // byte for a cursor outside the samples
};

AudioState& audio();
void resetAudio();  // back to the state at program start

// Reads and checks <waveDir>/<waveName>. 0 on success, -1 after its message.
int loadWave();
// The same for the bytes of a wave file already in memory (a sound decoded
// elsewhere), which become the wave buffer: checked, located and mapped
// exactly as a loaded file.
int loadWaveBytes(std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t length);
// The checks, the data chunk and the /OPLL mapping over the wave buffer as it
// stands. 0, or -1 after its message.
int acceptWave();

// The sample byte at `cursor`: the wave byte when the cursor lies in the sample
// data (firstSample <= cursor < waveLength), otherwise the silence byte.
std::uint8_t sampleAt(std::int32_t cursor);

// The /OPLL conversion table.
const std::uint8_t* opllMap();

}  // namespace kelvorpw
