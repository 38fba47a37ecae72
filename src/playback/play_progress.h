// A run's progress (play_progress.cpp): where the simulator hands it, and
// the progress line kelvorpw-play shows of it on a terminal, shown once a run
// has taken half a second, updated a few times a second, within the
// terminal's width, and cleared before the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvorpw {

// Where a run's progress goes, each call with `context` first: `update`
// before every template, with the image's bytes played, its size and the
// T-states so far; `clear` when the run of the stream has ended. Either may
// be left out.
struct PlayProgressSink {
    void (*update)(void* context, std::size_t done, std::size_t total, std::int64_t tstates) = nullptr;
    void (*clear)(void* context) = nullptr;
    void* context = nullptr;
};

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
