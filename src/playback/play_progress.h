// The progress line kelvorpw-play's console shows of a run on a terminal
// (play_progress.cpp): shown once a run has taken half a second, updated a
// few times a second, within the terminal's width, and cleared before the
// report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "playback/play_progress_sink.h"

namespace kelvorpw {

// The progress line, as the program's console keeps it.
struct PlayProgress {
    double start = -1.0;       // the run's start, seconds on a steady clock; -1: not yet
    double lastShown = -1.0;   // -1: nothing shown yet
    std::uint32_t countdown = 0;  // templates until the clock is read again
};

// Shows the line on standard output when it is due (every few thousand
// templates the clock is read).
void progressUpdate(PlayProgress& p, std::size_t done, std::size_t total, std::int64_t tstates);
// Clears a line that was shown.
void progressClear(PlayProgress& p);
std::string playProgressLine(std::size_t done, std::size_t total, double played, double elapsed, int columns);

}  // namespace kelvorpw
