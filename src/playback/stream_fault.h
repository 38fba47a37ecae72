// Stream faults (stream_fault.cpp): the stream cannot be played.
#pragma once

#include <cstddef>
#include <cstdint>

#include "playback/play_failure.h"

namespace kelvorpw {

struct PlayerState;

// The fault of the stream at `offset` of the image played, for the caller
// to fill in what it names.
PlayFailure streamFault(const PlayerState& s, std::size_t offset, PlayStreamFault fault);
// Hands the fault on to the run's failures: false, for the step that ends
// there. The second form names one figure, and the one held against it.
bool streamFailed(const PlayerState& s, const PlayFailure& failure);
bool streamFailed(const PlayerState& s, std::size_t offset, PlayStreamFault fault, std::int64_t value = 0,
                  std::int64_t bound = 0);

}  // namespace kelvorpw
