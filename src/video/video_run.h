// kelvorpw-video's run: one video's, and the whole run's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kelvorpw {

struct VideoOptions;
struct VideoState;

// What a video's run in a run of several gives the table at the end.
struct VideoOutcome {
    bool converted = false;
    long long bytes = 0;
    double seconds = 0.0;
    std::int64_t pictures = 0;
    std::int32_t dropped = 0;
    std::string tracks;   // "0:v:0, 0:a:1"
    std::string notes;    // the summary's lines that the table does not give, each ending in \n
    std::string image;    // --split: its parts (empty: the output)
};

// One video's run with the state made for it; the result is the exit status.
int runOneVideo(VideoState& v);
// One video of a run of several (`options` name it and its image), with a
// state of its own: its progress line after `label`, its summary in
// `outcome` instead of printed; the result is the exit status.
int runVideoOfSeveral(const VideoOptions& options, std::FILE* results, const std::string& label, VideoOutcome& outcome);

// The whole run; the result is the exit status.
int runVideo(int argc, const char* const* argv);

}  // namespace kelvorpw
