// The filter chains of the pictures and the sound, as text for libavfilter.
#pragma once

#include <cstdint>
#include <string>

#include "video/video_failure.h"

namespace kelvorpw {

struct MediaInput;
struct VideoOptions;

// The steps that turn pictures upright as the ffmpeg command line does by
// default, for a display matrix (null: none), each followed by a comma.
std::string pictureRotationChain(const std::int32_t* matrix);
// Whether libavfilter takes the picture chain with the user's steps of
// --filter in it; when not, false with `failure` (and libavfilter's
// messages in it). With the buffer source's `sourceArgs` of the video's
// pictures (and the `rotation` steps they get), the chain is also joined up
// for them.
bool userChainParses(const VideoOptions& options, VideoFailure& failure, const std::string& sourceArgs = {},
                     const std::string& rotation = {});
// The user's chain for the opened video's pictures as its stream describes
// them: true when it fits or they are not described; false with `failure`.
bool userChainFitsTheVideo(const VideoOptions& options, const MediaInput& in, VideoFailure& failure);
// The picture chain of the classic route, and its parts: the timing (which
// pictures, and the tones of --brightness, --contrast, --gamma), the scale
// to 512x384 full-range grey with the bars, the lut step of --levels and the
// spare. pictureFilterChain is the chain without the lut step, as
// kelvorpw-video's graphs run it: it applies that as a table
// (pictureToneTable), which needs no lut filter in the libraries; the
// documented chain has it (pictureToneChain) before the spare's step.
std::string pictureFilterChain(const VideoOptions& options);
std::string pictureTimingChain(const VideoOptions& options);
std::string pictureScaleChain(const VideoOptions& options);
std::string pictureToneChain(const VideoOptions& options);
// The tone chain's step as a table of 256 greys, which gives the pictures
// that it gives (a conversion applies it to each scaled picture, without
// building the lut step's table of 65536 values in every scale graph); false
// when there is no step, and the table changes nothing.
bool pictureToneTable(const VideoOptions& options, std::uint8_t* table);
std::string soundFilterChain(const VideoOptions& options);

}  // namespace kelvorpw
