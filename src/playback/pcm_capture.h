// The samples sent to the sound port (pcm_capture.cpp): where each lies on the
// sample grid, and the --wav and --sample-log files.
#pragma once

#include <cstdint>

#include "playback/output_file.h"

namespace kelvorpw {

struct PlayerState;

// Sample deviation from k x 227.27... T-states, counted in bins [edge i, edge i+1).
constexpr double kPlayDeviationEdges[] = {-8.0, 0.0, 8.0, 16.0, 32.0, 64.0, 128.0, 256.0};
constexpr int kPlayDeviationEdgeCount = sizeof kPlayDeviationEdges / sizeof kPlayDeviationEdges[0];
constexpr int kPlayDeviationBins = kPlayDeviationEdgeCount + 1;

// Every sample is counted and written out as it comes; none is kept.
struct PlaySound {
    std::int64_t count = 0;
    std::int64_t trailerSamples = 0;
    double minDev = 0.0;
    double maxDev = 0.0;
    std::int64_t bins[kPlayDeviationBins] = {};
    PlayOutput wav;  // --wav: header first, its sizes set when the run ends
    PlayOutput log;  // --sample-log
};

bool soundOpen(PlayerState& s);   // creates the --wav and --sample-log files when asked for; false after a failure
// `shift`: T-states the card has cost so far (--player); the sample is
// judged against its due time moved on by that much.
void pcmSample(PlayerState& s, std::uint8_t value, std::int64_t time, bool byTrailer, std::int64_t shift = 0);
bool soundClose(PlayerState& s);  // completes the wave header and flushes both; false when a write failed
// Puts the wave file and the sample log in place (`keep`, each when it is
// whole) or removes them; false when one was not kept.
bool soundEnd(PlayerState& s, bool keep);

}  // namespace kelvorpw
