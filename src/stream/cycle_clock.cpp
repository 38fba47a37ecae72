// The cycle clock: every instruction enters the stream here, preceded by a
// sound sample whenever one falls due. The sample-due test and the hand-over
// to the packer are inline (emission.h); the sample itself is here.
#include "audio/audio.h"
#include "stream/emission.h"

namespace kelvorpw {

std::uint8_t takeSample(CycleClock& clock, AudioState& audio) {
    const std::uint8_t byte = sampleAt(audio, clock.audioCursor);
    clock.frameSamples += Samples(1);
    // Wrapping past the largest index, as the start cursor does (silence).
    clock.audioCursor = Samples(static_cast<std::int32_t>(static_cast<std::uint32_t>(clock.audioCursor.count()) + 1u));
    return byte;
}

void emitSample(StreamState& s) {
    CycleClock& clock = s.clock;
    InstructionTemplate& sample = s.tpl.tplSample;
    sample.bytes[1] = takeSample(clock, *s.audio);
    packBytes(s, sample.length, sample.bytes, true);
    // The packer may have re-based nextSampleAt for a trailer sample.
    clock.nextSampleAt += samplePeriod;
    clock.samplesOut += Samples(1);
    clock.cycles += TStates(sample.cost);
}

}  // namespace kelvorpw
