// Terminals on POSIX: isatty and the width TIOCGWINSZ gives; the standard
// output's copy for a program's results.
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/platform.h"

namespace kelvorpw {

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int terminalColumns(std::FILE* stream) {
    struct winsize size {};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

std::FILE* takeStandardOutput() {
    std::fflush(stdout);
    const int copy = ::dup(STDOUT_FILENO);
    if (copy < 0) return nullptr;
    std::FILE* results = ::fdopen(copy, "w");
    if (results == nullptr) {
        ::close(copy);
        return nullptr;
    }
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fclose(results);
        return nullptr;
    }
    return results;
}

}  // namespace kelvorpw
