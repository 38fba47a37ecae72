// The playback program's routines as the simulator runs them (playback_routines.cpp).
#pragma once

#include <cstddef>

namespace kelvorpw {

struct PlayerState;

// Carries out the routine the core has just jumped to: 1, or 0 when PC is
// not at one; -1 after printing the fault.
int routineRun(PlayerState& s, std::size_t offset);

}  // namespace kelvorpw
