// --player: the cartridge's own routines run on the core (player_routines.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "playback/playback_routines.h"
#include "playback/timing_verdict.h"
#include "target/machine_clock.h"

namespace kelvorpw {

struct PlayerState;

// A routine that neither hands back to the stream nor holds within this many
// T-states (10 s) is refused.
constexpr std::int64_t kPlayerRoutineLimit = 10 * static_cast<std::int64_t>(target::kCpuHz);

// Runs the routine the core has just jumped to until it hands back to the
// stream; failed after the fault, or after the failure that says the player
// stopped.
PlayRoutineRun playerRoutineRun(PlayerState& s, std::size_t offset);
// With --player, a sample's time is its OUT's port write less this lead: the
// T-states from the start of LD A,n to the write of the OUT (n),A after it
// (the LD, then the OUT's M1 cycle, its operand and the first T-state of its
// I/O cycle, where the core writes the port), so that a sample instruction
// counts from where the simulator's own routines count it.
constexpr int kPlayOutWriteLead = kPlayLdAnCost + 5 + 3 + 1;

}  // namespace kelvorpw
