// Console output. Messages are UTF-8 text written to standard output.
#include "platform/platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kelvorpw {

namespace {

// The reason of the first failed write to standard output; empty: none.
std::string outputFailure;

}  // namespace

// Keeps only the first failure, since later messages would hide its cause. errno is cleared
// beforehand so that an old value is not reported; when the failed write sets none, EIO stands in.
void consolePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    errno = 0;
    const int printed = std::vfprintf(stdout, format, args);
    va_end(args);
    const int flushed = std::fflush(stdout);
    if ((printed < 0 || flushed != 0 || std::ferror(stdout)) && outputFailure.empty())
        outputFailure = std::strerror(errno != 0 ? errno : EIO);
}

// Flushes once more if no failure is recorded yet, so text still in the buffer counts too. With no
// failure, reason comes back empty.
bool consoleOutputFailed(std::string& reason) {
    if (outputFailure.empty() && std::fflush(stdout) != 0) outputFailure = std::strerror(errno != 0 ? errno : EIO);
    reason = outputFailure;
    return !outputFailure.empty();
}

void consoleError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

std::string systemErrorText() { return std::strerror(errno); }

bool consoleOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

// Gives 0 when there is no terminal or its size cannot be read, so callers must not divide by the
// result unchecked.
int consoleOutputColumns() {
    winsize size{};
    if (!consoleOutputIsTerminal() || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}


}  // namespace kelvorpw
