// printf-style formatting into a string, for the programs' messages.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/platform.h"

namespace kelvorpw {

// The text `format` gives with its arguments; empty when it gives nothing
// (or the format is bad).
std::string formatText(const char* format, ...) KELVORPW_PRINTF_LIKE(1, 2);
// The same with the arguments as a va_list, which it leaves unread (it
// works on copies).
std::string formatTextArgs(const char* format, va_list args);

}  // namespace kelvorpw
