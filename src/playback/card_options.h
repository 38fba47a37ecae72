// The options of --player and its card (card_options.cpp).
#pragma once

#include "playback/play_failure.h"
#include "playback/play_options.h"

namespace kelvorpw {

// Whether `name` is one (each takes a value); its value parsed into `o`, or
// the failure (badCardOption, naming `name`); the failure when card options
// come without --player.
bool isCardOption(const char* name);
PlayFailure cardOptionParse(PlaybackOptions& o, const char* name, const char* value);
PlayFailure cardOptionsCheck(const PlaybackOptions& o);

}  // namespace kelvorpw
