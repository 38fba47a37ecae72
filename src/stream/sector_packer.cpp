// The sector packer: whole instructions into 508-byte sector payloads, each
// sector closed by zero filler and a trailer that enters the playback side's
// sector change, carrying a sample when one is due within the change. The
// common case, an instruction that fits, is inline (emission.h).
#include "stream/emission.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

using target::kSectorPayload;
using target::kTrailerSampleWindow;

// Each filler byte is a NOP; the trailers' costs are in time_base.h.
constexpr std::int64_t kFillerCost = kCostNop;
constexpr std::int64_t kTrailerPlainCost = kCostTrailerPlain;
constexpr std::int64_t kTrailerWithSampleCost = kCostTrailerWithSample;

// The filler's zero bytes: at most three, since no instruction is longer than
// four, but sized like one for the ring's four-byte store.
const std::uint8_t kFiller[4] = {0, 0, 0, 0};

}  // namespace

void packAfterSectorChange(StreamState& s, std::int32_t length, const std::uint8_t* bytes, bool isSample) {
    SectorPacker& packer = s.packer;
    CycleClock& clock = s.clock;
    const std::uint8_t* pending = bytes;
    std::uint8_t swapped[4];

    const std::int32_t filler = kSectorPayload - packer.sectorFill;
    ringWrite(s.ring, filler, kFiller);
    const TStateTime gap = clock.nextSampleAt - TStateTime::exactly(clock.cycles);
    if (gap > kTrailerSampleWindow) {
        ringWrite(s.ring, 4, packer.trailerPlain);
        clock.cycles += TStates(kFillerCost * filler + kTrailerPlainCost);
    } else {
        const std::uint8_t byte = takeSample(clock, *s.audio);
        packer.trailerWithSample[3] = byte;
        if (isSample) {
            // The pending instruction is itself a sample: the one taken
            // earlier goes out first, in the trailer.
            swapped[0] = bytes[0];
            swapped[1] = byte;
            swapped[2] = bytes[2];
            swapped[3] = bytes[3];
            packer.trailerWithSample[3] = bytes[1];
            pending = swapped;
        }
        ringWrite(s.ring, 4, packer.trailerWithSample);
        clock.samplesOut += Samples(1);
        clock.cycles += TStates(kFillerCost * filler + kTrailerWithSampleCost);
        clock.nextSampleAt = clock.samplesOut * samplePeriod;
    }
    packer.sectorFill = 0;

    ringWrite(s.ring, length, pending);
    packer.sectorFill += length;
}

}  // namespace kelvorpw
