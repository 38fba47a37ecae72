// The sample byte the stream takes at a wave cursor. Outside the sample data
// (before the data chunk's first sample, or at or past the end of the bytes
// read) it is silence, so a video longer than its sound, or one that starts
// before the sound, never reads outside the buffer.
#include "audio/audio.h"

namespace kelvorpw {

namespace {

// The source's block that holds `cursor` (at or after firstSample).
void refillBlock(AudioState& a, std::int32_t cursor) {
    a.source.fill(a.source.context, static_cast<std::int64_t>(cursor) - a.firstSample, a.block.get(), kSampleBlock);
    if (a.settings.opllMode) {
        const std::uint8_t* map = opllMap();
        for (std::int32_t i = 0; i < kSampleBlock; ++i) a.block[i] = map[a.block[i]];
    }
    a.blockStart = cursor;
    a.blockEnd = cursor + kSampleBlock;
}

}  // namespace

std::uint8_t sampleAt(AudioState& a, std::int32_t cursor) {
    if (a.source.fill != nullptr) {
        if (cursor < a.firstSample) return a.silence;
        if (cursor < a.blockStart || cursor >= a.blockEnd) refillBlock(a, cursor);
        return a.block[static_cast<std::size_t>(cursor - a.blockStart)];
    }
    if (cursor < a.firstSample || static_cast<std::int64_t>(cursor) >= a.waveLength) {
        return a.silence;
    }
    return a.wave[static_cast<std::size_t>(cursor)];
}

}  // namespace kelvorpw
