// The stream generator's state as at program start.
#include "stream/stream.h"
#include "target/target.h"

namespace kelvorpw {

StreamState::StreamState(AudioState& source) : audio(&source), tpl(templateTable()) {
    using namespace target;
    // NOP ; JP 9400h
    packer.trailerPlain[0] = 0x00;
    packer.trailerPlain[1] = 0xC3;
    packer.trailerPlain[2] = static_cast<std::uint8_t>(kSectorChange & 0xFF);
    packer.trailerPlain[3] = static_cast<std::uint8_t>(kSectorChange >> 8);
    // JP 9500h, then the sample byte the routine sends
    packer.trailerWithSample[0] = 0xC3;
    packer.trailerWithSample[1] = static_cast<std::uint8_t>(kSectorChangeWithSample & 0xFF);
    packer.trailerWithSample[2] = static_cast<std::uint8_t>(kSectorChangeWithSample >> 8);
    packer.trailerWithSample[3] = 0x00;
}

}  // namespace kelvorpw
