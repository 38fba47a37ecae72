// The stream generator's state, one instance for the run.
#include "stream/stream.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

StreamState initialState() {
    using namespace target;
    StreamState s;
    s.tpl = templateTable();
    // NOP ; JP 9400h
    s.packer.trailerPlain[0] = 0x00;
    s.packer.trailerPlain[1] = 0xC3;
    s.packer.trailerPlain[2] = static_cast<std::uint8_t>(kSectorChange & 0xFF);
    s.packer.trailerPlain[3] = static_cast<std::uint8_t>(kSectorChange >> 8);
    // JP 9500h, then the sample byte the routine sends
    s.packer.trailerWithSample[0] = 0xC3;
    s.packer.trailerWithSample[1] = static_cast<std::uint8_t>(kSectorChangeWithSample & 0xFF);
    s.packer.trailerWithSample[2] = static_cast<std::uint8_t>(kSectorChangeWithSample >> 8);
    s.packer.trailerWithSample[3] = 0x00;
    return s;
}

StreamState state = initialState();

}  // namespace

StreamState& stream() { return state; }

void resetStream() {
    std::uint8_t* ringBuffer = state.ring.ring;
    state = initialState();
    state.ring.ring = ringBuffer;
}

}  // namespace kelvorpw
