// The PSG as the sound device (psg_output.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "playback/stream_templates.h"

namespace kelvorpw {

struct PlayerState;

// With --sound psg, a sample above 15 in the template at `offset` is a stream
// fault (false after it); true otherwise.
bool psgSampleCheck(const PlayerState& s, std::size_t offset, const PlayTemplateDecoded& d);
// A volume code's output level as an 8-bit linear sample (code 13 gives 80h).
std::uint8_t psgLinearSample(std::uint8_t code);

}  // namespace kelvorpw
