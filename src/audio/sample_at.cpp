// The sample byte the stream takes at a sample index. Outside the samples
// (before the first one, or at or past the end of a loaded sound) it is
// silence, so a video longer than its sound, or one that starts before the
// sound, never reads outside the buffer.
#include "audio/audio.h"

namespace kelvorpw {

namespace {

// The source's block that holds `cursor` (0 or more).
void refillBlock(AudioState& a, target::Samples cursor) {
    if (!a.source.fill(a.source.context, cursor, a.block.get(), kSampleBlock)) a.sourceFailed = true;
    if (a.settings.opllMode) {
        const std::uint8_t* map = opllMap();
        for (std::int32_t i = 0; i < kSampleBlock; ++i) a.block[i] = map[a.block[i]];
    }
    a.blockStart = cursor;
    a.blockFilled = true;
}

}  // namespace

std::uint8_t sampleAt(AudioState& a, target::Samples cursor) {
    const std::int32_t n = cursor.count();
    if (n < 0) return a.silence;
    if (a.source.fill != nullptr) {
        // In 64 bits: a block near the largest index ends past it.
        const std::int64_t into = static_cast<std::int64_t>(n) - a.blockStart.count();
        if (!a.blockFilled || into < 0 || into >= kSampleBlock) {
            refillBlock(a, cursor);
            return a.block[0];
        }
        return a.block[static_cast<std::size_t>(into)];
    }
    if (n >= a.sampleCount.count()) return a.silence;
    return a.samples[static_cast<std::size_t>(n)];
}

}  // namespace kelvorpw
