// The run loop (stream_run.cpp): the stream run template by template.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvorpw {

struct PlayerState;

// The last templates that were neither samples nor trailers, with the
// time at which the converter decided that no sample was due before each (the
// reference for each sample's lateness).
struct PlayPlainTemplate {
    std::size_t offset;
    std::int64_t start;
    bool nop;
};
struct PlayPlainHistory {
    PlayPlainTemplate last[4] = {};
    int count = 0;
    bool afterTrailer = false;    // no template since the last trailer yet
    std::int64_t fillerStart = 0; // where the last trailer's zero filler began
};

// How a run of the stream ended.
enum class PlayRunEnd {
    ended,           // at JP 9003h
    stoppedAtBreak,  // stopAtBreak: at the timing's first break
    failed,          // at a fault, handed on with its file offset
};

// Runs the whole stream to JP 9003h.
PlayRunEnd runStream(PlayerState& s);

}  // namespace kelvorpw
