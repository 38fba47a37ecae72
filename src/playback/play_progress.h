// The progress line on a terminal (play_progress.cpp): shown once a run has
// taken half a second, updated a few times a second, within the terminal's
// width; cleared before the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvorpw {

struct PlayerState;

struct PlayProgress {
    double start = -1.0;       // the run's start, seconds on a steady clock; -1: not yet
    double lastShown = -1.0;   // -1: nothing shown yet
    std::uint32_t countdown = 0;  // templates until the clock is read again
};

void progressUpdate(PlayerState& s);
void progressClear(const PlayerState& s);
std::string playProgressLine(std::size_t done, std::size_t total, double played, double elapsed, int columns);

}  // namespace kelvorpw
