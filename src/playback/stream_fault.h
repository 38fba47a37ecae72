// Stream faults (stream_fault.cpp).
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace kelvorpw {

struct PlayerState;

// Prints why the stream at `offset` cannot be played, with its sector and
// byte; returns -1.
int streamFault(const PlayerState& s, std::size_t offset, const char* format, ...) KELVORPW_PRINTF_LIKE(3, 4);

}  // namespace kelvorpw
