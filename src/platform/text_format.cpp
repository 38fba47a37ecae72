/*
 * Formats in two passes, each over its own copy of the arguments: one measures, the next writes
 * into a string of that size.
 */
#include "platform/text_format.h"

#include <cstdio>

namespace kelvorpw {

std::string formatTextArgs(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (n > 0) {
        // One more for the NUL vsnprintf writes: "abc" measures 3, needs 4, and is cut back to 3.
        text.resize(static_cast<std::size_t>(n) + 1);
        va_list write;
        va_copy(write, args);
        std::vsnprintf(text.data(), text.size(), format, write);
        va_end(write);
        text.resize(static_cast<std::size_t>(n));
    }
    return text;
}

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextArgs(format, args);
    va_end(args);
    return text;
}

}  // namespace kelvorpw
