// kelvorpw's console: the failures and reports that the subsystems hand up
// as values, rendered with the texts of the message list (message_list.h).
#pragma once

#include <string>

#include <cstdint>

#include "audio/wave_failure.h"
#include "frames/picture_failure.h"
#include "platform/text_format.h"
#include "stream/conversion_failure.h"

namespace kelvorpw {

// The message of a working buffer that cannot be allocated.
std::string bufferFailureText(const BufferFailure& failure);

// The messages of a failed wave load, innermost first, without the driver's
// own message after them.
std::string waveFailureText(const WaveFailure& failure);

// The messages of a picture that could not be loaded: the size or format
// message, then the path message.
std::string pictureFailureText(const PictureFailure& failure);

// The messages of a conversion that stopped, without the driver's "\n" and
// its failure message after them.
std::string conversionFailureText(const ConversionFailure& failure);

// The messages of a preview that stopped, before the driver's failure message.
std::string previewFailureText(const PreviewFailure& failure);

// The preview's report that prints its progress line.
void printPreviewPicture(void* context, std::int32_t picture);

// The frame scheduler's attempt report that prints the progress line.
void printConversionAttempt(void* context, std::int32_t streamFrame, std::int32_t droppedFrames);

// What the conversion's end adds to the console before the driver's "\n":
// the messages of what stopped it, or with /V the count of drops.
void printConversionEnd(const ConversionFailure& failure, bool verbose, std::int32_t droppedFrames);

}  // namespace kelvorpw
