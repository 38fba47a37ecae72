// The options of --player and its card (card_options.cpp).
#pragma once

#include "playback/play_options.h"

namespace kelvorpw {

// Whether `name` is one (each takes a value); its value parsed into `o`, 0,
// or -1 after a message; -1 after a message when card options come without
// --player.
bool isCardOption(const char* name);
int cardOptionParse(PlaybackOptions& o, const char* name, const char* value);
int cardOptionsCheck(const PlaybackOptions& o);

}  // namespace kelvorpw
