// kelvorpw-video's run: one video's, and the whole run's.
#pragma once

namespace kelvorpw {

struct VideoState;

// One video's run with the state made for it; the result is the exit status.
int runOneVideo(VideoState& v);

// The whole run; the result is the exit status.
int runVideo(int argc, const char* const* argv);

}  // namespace kelvorpw
