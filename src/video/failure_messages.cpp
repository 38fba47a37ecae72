// kelvorpw-video's English for what stopped a conversion, and for what the
// output holds after it: a regular file is replaced only by a whole image, so
// an old one stays as it was; a device (or a FIFO) is written in place and
// holds the bytes that reached it.
#include <cstring>

#include "video/failure_messages.h"

namespace kelvorpw {

namespace {

const std::string kFailed = "kelvorpw-video: the conversion failed; ";

std::string reasonOf(int error) { return error != 0 ? std::strerror(error) : "reason unknown"; }

}  // namespace

std::string conversionFailureText(const std::string& output, const ConversionFailure& failure) {
    const std::string reason = " (" + reasonOf(failure.error) + ")\n";
    switch (failure.fault) {
    case StreamFault::none:
    case StreamFault::pictures:
        return "";
    case StreamFault::cannotCreate:
        return "kelvorpw-video: cannot create " + output + reason;
    case StreamFault::noMemory:
        return std::string("kelvorpw-video: not enough memory for the ") + failure.buffer + " (" +
               std::to_string(failure.bytes) + " bytes)\n";
    case StreamFault::segmentWrite:
    case StreamFault::finalWriteFirst:
    case StreamFault::finalWriteLast:
        return "kelvorpw-video: cannot write " + output + reason;
    case StreamFault::cannotSync:
        return "kelvorpw-video: cannot write " + output + ": flushing it to the disk failed" + reason;
    case StreamFault::cannotReplace:
        return "kelvorpw-video: cannot put the finished image in the place of " + output + reason;
    case StreamFault::tooLarge:
        // A part that a frame pair took past --split's size (which the bound
        // on a pair's bytes rules out); an image without parts has its own text.
        return "kelvorpw-video: " + output + " would pass its size of " + std::to_string(failure.imageBytes) +
               " bytes\n";
    }
    return "";
}

std::string outputLeftText(const std::string& output, const ConversionFailure& failure) {
    if (!failure.inPlace) return kFailed + output + (failure.replacing ? " is unchanged\n" : " was not created\n");
    if (failure.bytesWritten == 0) return kFailed + "nothing was written to " + output + "\n";
    return kFailed + output + " holds the first " + std::to_string(failure.bytesWritten) +
           " bytes of the image, written in place before it\n";
}

}  // namespace kelvorpw
