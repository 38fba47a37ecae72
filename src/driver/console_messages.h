// kelvorpw's console: the failures and reports that the subsystems hand up
// as values, rendered with the texts of the message list (message_list.h).
#pragma once

#include <string>

#include "audio/wave_failure.h"
#include "platform/platform.h"

namespace kelvorpw {

// A printf format filled in.
std::string formatMessage(const char* format, ...) KELVORPW_PRINTF_LIKE(1, 2);

// The messages of a failed wave load, innermost first, without the driver's
// own message after them.
std::string waveFailureText(const WaveFailure& failure);

}  // namespace kelvorpw
