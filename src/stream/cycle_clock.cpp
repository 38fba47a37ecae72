// The cycle clock: every instruction enters the stream here, preceded by a
// sound sample whenever one falls due.
#include "audio/audio.h"
#include "stream/stream.h"

namespace kelvorpw {

void emitTimed(const std::uint8_t* bytes, std::int32_t length, std::int32_t cost) {
    CycleClock& clock = stream().clock;
    if (static_cast<double>(clock.cycles + kSampleLead) >= clock.nextSampleAt) {
        emitSample();
    }
    packBytes(length, bytes, false);
    clock.cycles += cost;
}

void emitTemplate(const InstructionTemplate& tpl) {
    const std::int32_t wait = tpl.vdpWrite ? stream().clock.vdpWait : 0;
    emitTimed(tpl.bytes, tpl.length, tpl.cost + wait);
}

std::uint8_t takeSample(CycleClock& clock) {
    const std::uint8_t byte = sampleAt(clock.audioCursor);
    clock.frameSamples += 1;
    clock.audioCursor += 1;
    return byte;
}

void emitSample() {
    StreamState& s = stream();
    CycleClock& clock = s.clock;
    InstructionTemplate& sample = s.tpl.tplSample;
    sample.bytes[1] = takeSample(clock);
    packBytes(sample.length, sample.bytes, true);
    // The packer may have re-based nextSampleAt for a trailer sample.
    clock.nextSampleAt += samplePeriod;
    clock.samplesOut += 1;
    clock.cycles += sample.cost;
}

}  // namespace kelvorpw
