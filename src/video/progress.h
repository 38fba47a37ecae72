// The progress line of a conversion and its drop accounting.
#pragma once

#include <cstdint>
#include <string>

#include "video/video_failure.h"

namespace kelvorpw {

struct MediaInput;
struct VideoOptions;
struct VideoState;

// Progress and drop accounting of a conversion.
struct VideoProgress {
    bool terminal = false;
    double startSeconds = 0.0;   // monotonic clock at the start
    double lastShown = -1.0;
    int lastPercentShown = -1;
    std::int32_t lastSlot = -1;      // the slot of the last attempt reported
    std::int32_t lastDropped = 0;
    std::int32_t run = 0;            // drops in a row in the current pair
    std::int32_t longestRun = 0;
    std::int32_t runPicture = 0;         // first dropped picture of the current run
    std::int32_t longestRunPicture = 0;  // first dropped picture of the longest run
    std::int64_t estimatedPictures = 0;  // from the video stream's times, or the container's length
    bool estimateExact = false;          // from the stream's own times
    int outputError = 0;                 // errno of a failed write to the standard output
    bool outputReported = false;
};

// Progress line, updated in place on a terminal.
void progressStart(VideoState& v);
void progressAttempt(void* context, std::int32_t streamFrame, std::int32_t droppedFrames);
void progressEnd(VideoState& v);
// The same for `done` pictures of a run without frame pairs (--pictures).
void progressPictures(VideoState& v, std::int64_t done, std::int32_t droppedFrames);
// Ends a progress line shown in place, before a message.
void progressBreak(VideoState& v);
// After a failed write to the standard output: true, and the first time
// with `failure` (for the run to report).
bool progressOutputFailed(VideoState& v, VideoFailure& failure);
// The progress line for a terminal `width` columns wide (0: not known): at
// most one column short of it (79 when not known), the bar and the words
// given up first. `left` < 0: not known yet; a total not `exact` shows as "~N".
std::string progressLine(std::int64_t done, std::int64_t total, bool exact, double elapsed, double left,
                         std::int32_t dropped, int width);
// The pictures that the timing chain will give for the range, from the video
// stream's times (`exact`) or else the container's length; 0 when unknown.
std::int64_t estimatePictureCount(const MediaInput& in, const VideoOptions& options, bool& exact);

}  // namespace kelvorpw
