// With --player (player_sound_port.cpp): the cartridge's routines in RAM get
// the image's sound port for the trailers' samples, as its start path sets it.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvorpw {

// `ram`: the machine's 64 KiB with the cartridge's RAM image in it; `port`:
// the sound port the image is played for.
void playerSetSoundPort(std::vector<std::uint8_t>& ram, std::uint8_t port);

}  // namespace kelvorpw
