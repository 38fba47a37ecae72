// With --player (player_sound_port.cpp): the cartridge's routines in RAM get
// the image's sound port for the trailers' samples, as its start path sets it.
#pragma once

namespace kelvorpw {

struct PlayerState;

void playerSetSoundPort(PlayerState& s);

}  // namespace kelvorpw
