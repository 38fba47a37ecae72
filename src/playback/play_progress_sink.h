// Where the simulator hands a run's progress. The console (play_progress.h)
// shows it; the simulator itself prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace kelvorpw
