// The playback program's routines as the simulator runs them (playback_routines.cpp).
#pragma once

#include <cstddef>

namespace kelvorpw {

struct PlayerState;

// What became of a jump into the player's routines.
enum class PlayRoutineRun {
    none,    // PC is at no routine: the stream goes on
    ran,     // the routine was carried out
    failed,  // its fault was handed on
};

// Carries out the routine the core has just jumped to.
PlayRoutineRun routineRun(PlayerState& s, std::size_t offset);

}  // namespace kelvorpw
