// kelvorpw-play's rendering of what its runs and its command line return
// (play_messages.cpp): the one place where a PlayFailure becomes text.
#pragma once

#include <string>

#include "playback/play_failure.h"

namespace kelvorpw {

// The whole message, "kelvorpw-play: ...", with its line end; "" for none.
std::string playFailureText(const PlayFailure& failure);

}  // namespace kelvorpw
