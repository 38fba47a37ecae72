// kelvorpw-play's rendering of what its runs and its command line return
// (play_messages.cpp): the one place where a PlayFailure becomes text.
#pragma once

#include <string>

#include "platform/platform.h"
#include "playback/play_failure.h"

namespace kelvorpw {

// printf into a string of any length (a line may hold a long path).
std::string playFormat(const char* format, ...) KELVORPW_PRINTF_LIKE(1, 2);

// The whole message, "kelvorpw-play: ...", with its line end; "" for none.
std::string playFailureText(const PlayFailure& failure);

}  // namespace kelvorpw
