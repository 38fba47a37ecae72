// kelvorpw-video's English for what stopped a step or a conversion.
#pragma once

#include <string>

#include "stream/conversion_failure.h"
#include "video/video_failure.h"

namespace kelvorpw {

struct VideoOptions;

// The message of a step's failure, with its newline; `options` name the
// range that holds no picture.
std::string videoFailureText(const VideoFailure& failure, const VideoOptions& options);
// The message of the sound's failure that stopped a conversion.
std::string soundFailureText(const VideoFailure& failure, const VideoOptions& options);
// What stopped a conversion writing `output`, in English, one line for each
// message ("" for a failure of the pictures, which the store reports itself,
// or of the sound, soundFailureText's).
std::string conversionFailureText(const std::string& output, const ConversionFailure& failure);
// What a failed conversion left at `output`.
std::string outputLeftText(const std::string& output, const ConversionFailure& failure);

}  // namespace kelvorpw
