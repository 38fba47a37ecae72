// The sample byte the stream takes at a wave cursor. Outside the sample data
// (before the data chunk's first sample, or at or past the end of the bytes
// read) it is silence, so a video longer than its sound, or one that starts
// before the sound, never reads outside the buffer.
#include "audio/audio.h"

namespace kelvorpw {

std::uint8_t sampleAt(std::int32_t cursor) {
    const AudioState& a = audio();
    if (cursor < a.firstSample || static_cast<std::int64_t>(cursor) >= a.waveLength) {
        return a.silence;
    }
    return a.wave[static_cast<std::size_t>(cursor)];
}

}  // namespace kelvorpw
