// Console output. Messages are UTF-8 text written to standard output.
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>

namespace kelvorpw {

void consolePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

}  // namespace kelvorpw
