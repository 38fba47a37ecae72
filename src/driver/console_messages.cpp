// kelvorpw's rendering of the subsystems' failures: the texts of the message
// list, in the order the converter has always printed them (the innermost
// first; each caller on the way out adds its own after it).
#include "driver/console_messages.h"

#include <cstdarg>
#include <cstdio>

#include "driver/message_list.h"

namespace kelvorpw {

std::string formatMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return text;
}

std::string waveFailureText(const WaveFailure& failure) {
    switch (failure.fault) {
    case WaveFault::none: return "";
    case WaveFault::notRegular: return msg::waveNotRegular;
    case WaveFault::cannotOpen: return msg::waveCannotOpen;
    case WaveFault::tooLarge: return formatMessage(msg::waveTooLarge, failure.bytes, failure.limit);
    case WaveFault::nothingRead: return msg::waveReadError;
    case WaveFault::badFormat: return msg::waveFormatError;
    case WaveFault::noMemory: return formatMessage(msg::noMemory, "WaveBuffer", failure.bytes);
    }
    return "";
}

}  // namespace kelvorpw
