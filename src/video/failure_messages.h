// kelvorpw-video's English for what stopped a conversion.
#pragma once

#include <string>

#include "stream/conversion_failure.h"

namespace kelvorpw {

// What stopped a conversion writing `output`, in English, one line for each
// message ("" for a failure of the pictures or the sound, which the store
// reports itself).
std::string conversionFailureText(const std::string& output, const ConversionFailure& failure);
// What a failed conversion left at `output`.
std::string outputLeftText(const std::string& output, const ConversionFailure& failure);

}  // namespace kelvorpw
